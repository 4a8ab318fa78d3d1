// The running CRC-32 and SHA-256 of one extracted file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "fsutil/sha256.hpp"

namespace korvendil::archive::extract {

class FileDigest {
public:
    // Adds `data` to both checksums.
    void update(std::span<const std::uint8_t> data);
    // The CRC-32 so far.
    std::uint32_t crc32() const { return crc_; }
    // The SHA-256 of everything added, none when the digest library failed
    // (out of memory); the digest cannot be updated afterwards.
    std::optional<fsutil::Sha256Digest> finish() { return sha_.finish(); }

private:
    std::uint32_t crc_ = 0;
    fsutil::Sha256 sha_;
};

}  // namespace korvendil::archive::extract
