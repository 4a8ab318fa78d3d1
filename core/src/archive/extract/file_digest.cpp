#include "archive/extract/file_digest.hpp"

#include <utility>

#include <openssl/evp.h>

#include "archive/extract/crc32.hpp"

namespace korvendil::archive::extract {

namespace {

const EVP_MD* sha256_method() {
    static EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method ? method : EVP_sha256();
}

}  // namespace

// OpenSSL fails these calls only when out of memory; the failure is kept and
// answered by finish, so that no wrong digest is ever recorded.
FileDigest::FileDigest() : sha_(EVP_MD_CTX_new()) {
    failed_ = sha_ == nullptr || EVP_DigestInit_ex(sha_, sha256_method(), nullptr) != 1;
}

FileDigest::~FileDigest() { EVP_MD_CTX_free(sha_); }

FileDigest::FileDigest(FileDigest&& other) noexcept
    : crc_(other.crc_), sha_(std::exchange(other.sha_, nullptr)), failed_(other.failed_) {}

FileDigest& FileDigest::operator=(FileDigest&& other) noexcept {
    if (this != &other) {
        EVP_MD_CTX_free(sha_);
        crc_ = other.crc_;
        sha_ = std::exchange(other.sha_, nullptr);
        failed_ = other.failed_;
    }
    return *this;
}

void FileDigest::update(std::span<const std::uint8_t> data) {
    crc_ = crc32_update(crc_, data);
    if (!failed_ && EVP_DigestUpdate(sha_, data.data(), data.size()) != 1) failed_ = true;
}

std::optional<fsutil::Sha256Digest> FileDigest::finish() {
    fsutil::Sha256Digest digest{};
    unsigned int length = 0;
    if (failed_ || EVP_DigestFinal_ex(sha_, digest.data(), &length) != 1 || length != digest.size()) return {};
    return digest;
}

}  // namespace korvendil::archive::extract
