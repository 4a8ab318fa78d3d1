// The coarse system description that usage statistics, feedback reports and
// diagnostics carry: distribution family, its release as one number, and the
// processor architecture. Nothing here fails; unknown means "linux-other", 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace korvendil::sysinfo {

struct OsInfo {
    std::string os;              // "linux-" and a known distribution id, or "linux-other"
    std::uint64_t os_build = 0;  // major x 100 + minor, or the major alone, or 0
    std::string arch;            // always "x86_64"

    friend bool operator==(const OsInfo&, const OsInfo&) = default;
};

// The value of `key` in an os-release text: the first line that begins with
// the key and '=' (no leading blanks skipped), trimmed of white space, of
// quotes at both ends, and lower-cased (ASCII); empty when no line matches.
std::string os_release_value(std::string_view text, std::string_view key);

// The description an os-release text gives (empty text: "linux-other", 0).
OsInfo os_info_from_release(std::string_view text);

// The description of this machine from "/etc/os-release", else
// "/usr/lib/os-release", else from nothing.
OsInfo read_os_info();

// As `read_os_info`, reading the first of `candidates` that reads whole as UTF-8.
OsInfo read_os_info_from(std::span<const std::filesystem::path> candidates);

}  // namespace korvendil::sysinfo
