/*
 * Hashes bytes through OpenSSL's EVP interface, piece by piece or for a whole file. A failed
 * allocation or library call sets a flag; updates after it do nothing and finish then gives no
 * digest. The same flag marks an object that is finished or moved from. sha256_file feeds one such
 * object from a single reused buffer.
 */
#include "fsutil/sha256.hpp"

#include <fcntl.h>
#include <memory>
#include <utility>

#include <openssl/evp.h>

#include "fsutil/fd.hpp"
#include "fsutil/paths.hpp"

namespace korvendil::fsutil {

namespace {

// The implementation is looked up once per process rather than once per digest.
const EVP_MD* sha256_method() {
    // Initialised once even when several threads arrive together. A failed fetch is remembered
    // too, so the fallback below then serves every later call.
    static EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method ? method : EVP_sha256();
}

std::unexpected<errors::IoError> digest_error() {
    return errors::io_error_of(errors::IoErrorKind::Other, "SHA-256 indisponible");
}

}  // namespace

Sha256::Sha256() {
    context_ = EVP_MD_CTX_new();
    failed_ = context_ == nullptr || EVP_DigestInit_ex(context_, sha256_method(), nullptr) != 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

// The source keeps a null context with the failed flag set, so its own update and finish leave the
// moved context alone.
Sha256::Sha256(Sha256&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), failed_(std::exchange(other.failed_, true)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    // Self-assignment would otherwise free the very context that is about to be kept.
    if (this != &other) {
        EVP_MD_CTX_free(context_);
        context_ = std::exchange(other.context_, nullptr);
        failed_ = std::exchange(other.failed_, true);
    }
    return *this;
}

void Sha256::update(std::span<const std::uint8_t> data) {
    if (!failed_ && EVP_DigestUpdate(context_, data.data(), data.size()) != 1) failed_ = true;
}

std::optional<Sha256Digest> Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (failed_ || EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size()) {
        failed_ = true;
        return std::nullopt;
    }
    failed_ = true;  // a finished context takes nothing more
    return digest;
}

IoResult<std::optional<Sha256Digest>> sha256_file(const std::filesystem::path& path, const TaskControl& control) {
    if (has_nul_byte(path)) return nul_path_error();
    const UniqueFd file = TRY(open_fd(path.c_str(), O_RDONLY | O_CLOEXEC));
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    Sha256 sha;
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kSha256ChunkSize);
    for (;;) {
        const std::size_t n = TRY(read_full(file.get(), buffer.get(), kSha256ChunkSize));
        if (n == 0) break;
        sha.update({buffer.get(), n});
        // An empty file leaves the loop before this test, so it gets its digest even when a cancel
        // is pending.
        if (control.load(std::memory_order_relaxed) == kTaskCancel) return std::optional<Sha256Digest>{};
        // A short chunk is taken as the end of the file, which saves one more read. A file of
        // exactly two chunks ends on the n == 0 test instead.
        if (n < kSha256ChunkSize) break;
    }
    auto digest = sha.finish();
    if (!digest) return digest_error();
    return digest;
}

std::string hex_digest(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // High half first: the byte 0xA7 gives "a", then "7".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return out;
}

}  // namespace korvendil::fsutil
