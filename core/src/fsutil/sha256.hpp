// SHA-256 of whole files, read in large chunks with a cancel point after each,
// as archives are checked on every install and verify.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "fsutil/io_result.hpp"
#include "fsutil/task_control.hpp"

namespace korvendil::fsutil {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The size of each read; one buffer of it is allocated per call.
inline constexpr std::size_t kSha256ChunkSize = 1 << 20;

// The digest of the file's contents; none when `control` reads kTaskCancel
// after a chunk has been added (a pause request does not stop hashing); an I/O
// error when the file cannot be opened or read.
IoResult<std::optional<Sha256Digest>> sha256_file(const std::filesystem::path& path, const TaskControl& control);

// The digest as 64 lower-case hex characters.
std::string hex_digest(const Sha256Digest& digest);

}  // namespace korvendil::fsutil
