// A release signer for the tests: a fresh Ed25519 key pair made on every run,
// so no private key is ever written down.
#pragma once

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include "manifest/base64.hpp"
#include "manifest/keyring.hpp"
#include "manifest/release_signing_prefix.hpp"

namespace korvendil::manifest::testing {

class TestSigner {
public:
    TestSigner() {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(public_key_.data(), secret_key_.data());
    }
    ~TestSigner() { sodium_memzero(secret_key_.data(), secret_key_.size()); }
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    // The raw 64-byte signature (R ‖ S) over exactly `message`.
    std::string sign_raw(std::string_view message) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secret_key_.data());
        return signature;
    }

    // The signature text our release tooling publishes for a manifest.
    std::string sign_manifest(std::string_view manifest) const {
        return encode_base64(sign_raw(std::string(RELEASE_SIGNING_PREFIX) + std::string(manifest)));
    }

    TrustedKey trusted_key(std::string key_id) const { return TrustedKey{std::move(key_id), public_key_}; }
    const std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>& public_key() const { return public_key_; }

private:
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

}  // namespace korvendil::manifest::testing
