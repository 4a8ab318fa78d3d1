/*
 * Loads the demo's signing seed from a folder, or makes it on the first run, then derives the
 * public key and writes the trusted-keys list. The seed file is the only lasting source: the same
 * seed gives the same public key, so the list can be rewritten on every run without changing.
 * Temporary copies of secret bytes are wiped once used, and the kept seed is wiped with its
 * `DemoReleaseKey`.
 */
#include "service/demo_release_key.hpp"

#include <fcntl.h>
#include <sodium.h>

#include <algorithm>
#include <system_error>

#include "fsutil/atomic_write.hpp"
#include "fsutil/fd.hpp"
#include "manifest/base64.hpp"

namespace korvendil::test_service {

namespace {

std::string describe(const std::filesystem::path& path, const errors::IoError& error) {
    return path.string() + " : " + errors::io_error_description(error);
}

// Reads at most one byte more than a seed, so that a longer file shows.
std::string read_seed_file(const std::filesystem::path& path, std::array<unsigned char, 33>& buffer,
                           std::size_t& size) {
    // `O_NOFOLLOW` makes the open fail if the secret's own name is a symbolic link.
    auto fd = fsutil::open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (!fd) return describe(path, fd.error());
    auto read = fsutil::read_full(fd->get(), buffer.data(), buffer.size());
    if (!read) return describe(path, read.error());
    size = *read;
    return {};
}

}  // namespace

// `sodium_memzero` is used because a plain fill just before destruction could be optimised away.
DemoReleaseKey::~DemoReleaseKey() { sodium_memzero(seed_.data(), seed_.size()); }

std::string load_demo_release_key(const std::filesystem::path& dir, DemoReleaseKey& key) {
    if (sodium_init() < 0) return "libsodium cannot start";
    if (auto made = fsutil::create_private_folders(dir); !made) return describe(dir, made.error());
    const auto secret_path = dir / kDemoSecretKeyFile;

    std::error_code error;
    // Looks at the link itself, so a dangling link counts as present and is refused on reading; no
    // new key is made through it.
    const auto status = std::filesystem::symlink_status(secret_path, error);
    // A missing file is the normal first run, so any error code set for it must not reach the
    // failure branch below.
    if (status.type() == std::filesystem::file_type::not_found) error.clear();
    if (std::filesystem::exists(status)) {
        std::array<unsigned char, 33> buffer{};
        std::size_t size = 0;
        auto problem = read_seed_file(secret_path, buffer, size);
        // A file of 40 bytes reads as 33 and one of 20 as 20; both differ from 32 and are refused.
        if (problem.empty() && size != key.seed_.size())
            problem = secret_path.string() + " : not a demo release key (32 bytes expected)";
        if (problem.empty()) std::copy_n(buffer.begin(), key.seed_.size(), key.seed_.begin());
        // Wiped before the return below, so a refused file leaves no copy here either.
        sodium_memzero(buffer.data(), buffer.size());
        if (!problem.empty()) return problem;
    } else if (error) {
        // When the state of the file is unknown, stop: making a key now could replace one that
        // installed games depend on.
        return secret_path.string() + " : " + error.message();
    } else {
        randombytes_buf(key.seed_.data(), key.seed_.size());
        const std::string_view bytes(reinterpret_cast<const char*>(key.seed_.data()), key.seed_.size());
        if (auto written = fsutil::write_file_atomic(secret_path, bytes); !written)
            return describe(secret_path, written.error());
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), key.seed_.data());
    // Only the public half is needed here; signing starts again from the seed.
    sodium_memzero(secret_key.data(), secret_key.size());
    const auto encoded =
        manifest::encode_base64(std::string_view(reinterpret_cast<const char*>(public_key.data()), public_key.size()));
    // Joined without JSON escaping, which holds as long as the key id has no quotes or
    // backslashes; Base64 has none.
    key.trusted_keys_ = std::string(R"([{"key_id":")") + kDemoKeyId + R"(","public_key":")" + encoded + R"("}])";
    const auto list_path = dir / kDemoTrustedKeysFile;
    // The closing line break goes into the file only, not into `trusted_keys()`.
    if (auto written = fsutil::write_file_atomic(list_path, key.trusted_keys_ + "\n"); !written)
        return describe(list_path, written.error());
    return {};
}

}  // namespace korvendil::test_service
