// What the volume that will hold a path allows, measured before an install:
// free space for unprivileged users and whether programs may run from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace korvendil::fsutil {

// The path itself, or its nearest ancestor, that exists (links followed; a
// dangling link counts as missing); none when nothing on the way exists, for
// the empty path, and for a path that holds a NUL byte.
std::optional<std::filesystem::path> nearest_existing_ancestor(const std::filesystem::path& path);

// The bytes free to unprivileged users on the volume of the nearest existing
// ancestor (capped at the largest 64-bit value); none when it cannot be known.
std::optional<std::uint64_t> volume_free_bytes(const std::filesystem::path& path);

enum class VolumeAnswer : std::uint8_t { yes, no, unknown };

// Whether programs may run from the volume of the nearest existing ancestor:
// no when it is mounted noexec, unknown when it cannot be measured.
VolumeAnswer volume_allows_exec(const std::filesystem::path& path);

}  // namespace korvendil::fsutil
