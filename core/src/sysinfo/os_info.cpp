/*
 * Reduces os-release text to an OsInfo coarse enough for statistics. The first candidate file that
 * reads as UTF-8 goes whole to os_info_from_release, which looks up ID and VERSION_ID and turns
 * them into a family name and a single number. Failures do not travel upwards: an unreadable file,
 * a missing key or an odd version ends in a default value.
 */
#include "sysinfo/os_info.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <optional>

#include "fsutil/fd.hpp"
#include "text/utf8.hpp"
#include "text/unicode.hpp"

namespace korvendil::sysinfo {
namespace {

// The size is part of the type: a new id needs a higher count. A count above the number of ids
// would leave an empty entry, which an empty ID would match, giving "linux-" instead of
// "linux-other".
constexpr std::array<std::string_view, 22> kKnownDistributions = {
    "ubuntu", "debian", "linuxmint", "fedora", "pop", "zorin", "elementary", "arch",
    "manjaro", "endeavouros", "steamos", "opensuse", "rhel", "kali", "neon", "nixos",
    "gentoo", "void", "alpine", "chimera", "bazzite", "nobara",
};

// Distributions reported under the family they follow.
std::string alias_distribution(std::string id) {
    if (id.size() >= 8 && id.starts_with("opensuse")) return "opensuse";
    if (id == "rocky" || id == "almalinux" || id == "centos") return "rhel";
    return id;
}

// One or more ASCII digits, optionally led by one '+', fitting in 64 bits.
std::optional<std::uint64_t> parse_release_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // all_of is true for an empty range, hence the separate empty test. Only one '+' is removed
    // above, so "++5" fails here.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "24.04.1" gives major 24 and minor 4, so 2404; the part after the second dot is ignored. "12"
// gives 12, and "rolling" gives 0.
std::uint64_t release_build(std::string_view version) {
    const std::size_t dot = version.find('.');
    const auto major = parse_release_number(version.substr(0, dot));
    if (!major) return 0;
    std::optional<std::uint64_t> minor;
    if (dot != std::string_view::npos) {
        const std::string_view after = version.substr(dot + 1);
        minor = parse_release_number(after.substr(0, after.find('.')));
    }
    // The bounds keep the minor within two digits: "15.100" falls through to 15. A date used as a
    // version, such as "20240101", exceeds the last limit and gives 0.
    if (minor && *major < 1000 && *minor < 100) return *major * 100 + *minor;
    return *major < 100000 ? *major : 0;
}

// The whole file as text, or none when it cannot be read or is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto file = fsutil::open_fd(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!file) return std::nullopt;
    std::string contents;
    char buffer[4096];
    for (;;) {
        auto got = fsutil::read_full(file->get(), buffer, sizeof buffer);
        if (!got) return std::nullopt;
        contents.append(buffer, *got);
        // A full buffer may have more behind it, so a file of exactly 4096 bytes takes a second
        // pass.
        if (*got < sizeof buffer) break;
    }
    if (!text::is_valid_utf8(contents)) return std::nullopt;
    return contents;
}

}  // namespace

std::string os_release_value(std::string_view text, std::string_view key) {
    for (std::size_t begin = 0; begin <= text.size();) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        const std::string_view line = text.substr(begin, end - begin);
        // Requiring '=' right after the key keeps "ID" from matching an "ID_LIKE=" line; the size
        // test comes first so that the index stays in range.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
            std::string_view value = text::trim_white_space(line.substr(key.size() + 1));
            const auto quote = [](char c) { return c == '"' || c == '\''; };
            while (!value.empty() && quote(value.front())) value.remove_prefix(1);
            while (!value.empty() && quote(value.back())) value.remove_suffix(1);
            std::string lowered(value);
            for (char& c : lowered) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            return lowered;
        }
        begin = end + 1;
    }
    return {};
}

OsInfo os_info_from_release(std::string_view text) {
    // The alias must come before the lookup, since "rocky" is not in the list but "rhel" is. The
    // build still comes from the distribution's own VERSION_ID.
    const std::string id = alias_distribution(os_release_value(text, "ID"));
    const bool known = std::ranges::find(kKnownDistributions, id) != kKnownDistributions.end();
    return OsInfo{
        .os = known ? "linux-" + id : "linux-other",
        .os_build = release_build(os_release_value(text, "VERSION_ID")),
        .arch = "x86_64",
    };
}

OsInfo read_os_info_from(std::span<const std::filesystem::path> candidates) {
    for (const auto& path : candidates) {
        // The first readable file decides, even when it has no ID line; later candidates are then
        // not opened.
        if (auto text = read_utf8_file(path)) return os_info_from_release(*text);
    }
    return os_info_from_release({});
}

OsInfo read_os_info() {
    static const std::array<std::filesystem::path, 2> candidates = {"/etc/os-release", "/usr/lib/os-release"};
    return read_os_info_from(candidates);
}

}  // namespace korvendil::sysinfo
