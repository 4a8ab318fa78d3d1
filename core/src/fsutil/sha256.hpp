// SHA-256: a streaming digest for bytes as they come, and whole files read in
// large chunks with a cancel point after each, as archives are checked on
// every install and verify.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "errors/result.hpp"
#include "fsutil/task_control.hpp"

struct evp_md_ctx_st;  // OpenSSL's digest context

namespace korvendil::fsutil {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A running SHA-256. The digest library fails only when memory runs out; the
// failure is kept and answered by finish, so that no wrong digest is ever
// given. Movable, not copyable.
class Sha256 {
public:
    Sha256();  // at the start of a digest
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds `data` to the digest.
    void update(std::span<const std::uint8_t> data);
    // The digest of everything added; none when the library failed. Nothing
    // may be added afterwards.
    std::optional<Sha256Digest> finish();

private:
    evp_md_ctx_st* context_ = nullptr;  // none when the library could not start one
    bool failed_ = false;
};

// The size of each read; one buffer of it is allocated per call.
inline constexpr std::size_t kSha256ChunkSize = 1 << 20;

// The digest of the file's contents; none when `control` reads kTaskCancel
// after a chunk has been added (a pause request does not stop hashing); an I/O
// error when the file cannot be opened or read.
IoResult<std::optional<Sha256Digest>> sha256_file(const std::filesystem::path& path, const TaskControl& control);

// The digest as 64 lower-case hex characters.
std::string hex_digest(const Sha256Digest& digest);

}  // namespace korvendil::fsutil
