/*
 * Holds the text rules that tie platform ids to this launcher and to program names. An id is first
 * mapped to its system family through the shared platform table, and the family then selects the
 * naming rule, so processor variants of one system share a rule. Whether a package can run is a
 * separate question, answered from a fixed list for the host. Unknown ids are refused on both
 * routes.
 */
#include "platform/linux/platforms.hpp"

#include <fmt/format.h>

#include <string>

#include "archive/names/entry_name.hpp"
#include "ids/validators.hpp"

namespace korvendil::platform::linux_ {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Works on a lower-case copy, so "Game.EXE" is refused like "game.exe". The suffix list comes
// first, and the shared-library test then judges the names that remain.
bool linux_name_ok(std::string_view name) {
    const std::string lower = ascii_lower(name);
    for (std::string_view suffix : {".exe", ".dll", ".pck", ".so"}) {
        if (lower.ends_with(suffix)) return false;
    }
    return !archive::names::is_shared_library_name(lower);
}

bool windows_name_ok(std::string_view name) {
    return name.size() >= 4 && ascii_lower(name).ends_with(".exe");
}

// A macOS program sits in a bundle: Some.app/Contents/MacOS/Some. Only the
// first ".app" part and the folder right above the program are looked at.
bool macos_name_ok(std::string_view name) {
    std::vector<std::string_view> parts;
    for (std::size_t begin = 0;;) {
        const std::size_t slash = name.find('/', begin);
        parts.push_back(name.substr(begin, slash - begin));
        if (slash == std::string_view::npos) break;
        begin = slash + 1;
    }
    // The shortest accepted form, "Some.app/Contents/MacOS/Some", has four parts. This also
    // guarantees that the index parts.size() - 2 below exists.
    if (parts.size() < 4) return false;
    for (std::string_view part : parts) {
        // The bundle suffix is compared without regard to case, but "MacOS" has to match exactly.
        // The first ".app" part decides the result, and later ones are not examined.
        if (ascii_lower(part).ends_with(".app")) return parts[parts.size() - 2] == "MacOS";
    }
    return false;
}

}  // namespace

std::optional<std::string_view> platform_info(std::string_view platform_id) {
    const ids::PlatformEntry* entry = ids::find_platform(platform_id);
    if (entry == nullptr) return std::nullopt;
    return entry->os;
}

std::vector<std::string_view> accepted_platforms(std::string_view host_platform) {
    if (host_platform == "linux-x64") return {"linux-x64"};
    if (host_platform == "macos-x64") return {"macos-x64", "macos-universal"};
    // An empty list makes the package check refuse every platform, because its loop then finds
    // nothing to match.
    return {};
}

Result<void> check_package_platform(const manifest::Manifest& manifest) {
    for (std::string_view accepted : accepted_platforms(HOST_PLATFORM)) {
        if (accepted == manifest.platform) return {};
    }
    return fail(ErrorKind::incompatible_platform,
                fmt::format("paquet prévu pour « {} », incompatible avec ce système ({})", manifest.platform,
                            HOST_PLATFORM));
}

bool check_executable_name(std::string_view platform_id, std::string_view name) {
    const auto entry = archive::names::check_entry_name(name);
    // Comparing the checked path with the input rejects a name that is accepted only after being
    // rewritten; the caller goes on using the original text, so the two have to be identical.
    if (!entry || entry->is_folder || entry->path != name) return false;
    const auto family = platform_info(platform_id);
    if (!family) return false;
    if (*family == "linux") return linux_name_ok(name);
    if (*family == "windows") return windows_name_ok(name);
    if (*family == "macos") return macos_name_ok(name);
    return false;
}

}  // namespace korvendil::platform::linux_
