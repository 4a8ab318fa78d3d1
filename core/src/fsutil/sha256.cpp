#include "fsutil/sha256.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include <openssl/evp.h>

#include "fsutil/paths.hpp"

namespace korvendil::fsutil {

namespace {

// The implementation is looked up once per process rather than once per file.
const EVP_MD* sha256_method() {
    static EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method ? method : EVP_sha256();
}

std::unexpected<errors::IoError> digest_error() {
    return std::unexpected(errors::IoError::of_kind(errors::IoErrorKind::Other, "SHA-256 indisponible"));
}

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Fills `buffer` as far as the file allows: fewer bytes only at end of file.
IoResult<std::size_t> read_chunk(int fd, unsigned char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t n = ::read(fd, buffer + filled, size - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_io_error();
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

}  // namespace

IoResult<std::optional<Sha256Digest>> sha256_file(const std::filesystem::path& path, const TaskControl& control) {
    if (has_nul_byte(path)) return nul_path_error();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_io_error();
    FileCloser closer{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), sha256_method(), nullptr) != 1) return digest_error();

    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kSha256ChunkSize);
    for (;;) {
        std::size_t n = TRY(read_chunk(fd, buffer.get(), kSha256ChunkSize));
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), buffer.get(), n) != 1) return digest_error();
        if (control.load(std::memory_order_relaxed) == kTaskCancel) return std::optional<Sha256Digest>{};
        if (n < kSha256ChunkSize) break;
    }
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) return digest_error();
    return std::optional<Sha256Digest>{digest};
}

std::string hex_digest(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return out;
}

}  // namespace korvendil::fsutil
