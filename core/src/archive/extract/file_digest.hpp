// The running CRC-32 and SHA-256 of one extracted file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "fsutil/sha256.hpp"

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace korvendil::archive::extract {

class FileDigest {
public:
    FileDigest();  // both checksums at their start
    ~FileDigest();
    FileDigest(FileDigest&&) noexcept;
    FileDigest& operator=(FileDigest&&) noexcept;

    // Adds `data` to both checksums.
    void update(std::span<const std::uint8_t> data);
    // The CRC-32 so far.
    std::uint32_t crc32() const { return crc_; }
    // The SHA-256 of everything added, none when the digest library failed
    // (out of memory); the digest cannot be updated afterwards.
    std::optional<fsutil::Sha256Digest> finish();

private:
    std::uint32_t crc_ = 0;
    EVP_MD_CTX* sha_ = nullptr;
    bool failed_ = false;
};

}  // namespace korvendil::archive::extract
