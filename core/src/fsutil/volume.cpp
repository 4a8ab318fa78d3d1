/*
 * Measures the volume a path would live on, even before the path exists. Both queries climb to the
 * nearest ancestor that can be examined and ask statvfs about it; a failure of either step becomes
 * none or unknown.
 */
#include "fsutil/volume.hpp"

#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "fsutil/paths.hpp"

namespace korvendil::fsutil {

namespace {

std::optional<struct statvfs> volume_of(const std::filesystem::path& path) {
    auto existing = nearest_existing_ancestor(path);
    if (!existing) return std::nullopt;
    struct statvfs vfs {};
    if (::statvfs(existing->c_str(), &vfs) != 0) return std::nullopt;
    return vfs;
}

}  // namespace

std::optional<std::filesystem::path> nearest_existing_ancestor(const std::filesystem::path& path) {
    if (has_nul_byte(path)) return std::nullopt;
    std::optional<std::filesystem::path> current = path;
    while (current && !current->empty()) {
        struct stat st {};
        // Any stat failure, not just a missing entry, sends the search up to the parent.
        if (::stat(current->c_str(), &st) == 0) return current;
        current = parent_folder(*current);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> volume_free_bytes(const std::filesystem::path& path) {
    auto vfs = volume_of(path);
    if (!vfs) return std::nullopt;
    std::uint64_t unit = vfs->f_frsize != 0 ? vfs->f_frsize : vfs->f_bsize;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(vfs->f_bavail), unit, &bytes)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return bytes;
}

VolumeAnswer volume_allows_exec(const std::filesystem::path& path) {
    auto vfs = volume_of(path);
    if (!vfs) return VolumeAnswer::unknown;
    return (vfs->f_flag & ST_NOEXEC) != 0 ? VolumeAnswer::no : VolumeAnswer::yes;
}

}  // namespace korvendil::fsutil
