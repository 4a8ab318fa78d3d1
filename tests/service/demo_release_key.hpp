// The demo's release-signing key: made once in the demo service's folder and
// kept there, so that the demo launcher, built to trust its public half, goes
// on accepting the games it installed on earlier runs. The secret stays in
// that folder (mode 0600) and is never printed.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace korvendil::test_service {

inline constexpr const char* kDemoKeyId = "kv-demo";
// The Ed25519 seed, 32 bytes as they are.
inline constexpr const char* kDemoSecretKeyFile = "release-key.secret";
// The launcher's trusted-keys list naming the public half (a JSON array).
inline constexpr const char* kDemoTrustedKeysFile = "trusted-keys.json";

class DemoReleaseKey {
public:
    DemoReleaseKey() = default;
    ~DemoReleaseKey();
    DemoReleaseKey(const DemoReleaseKey&) = delete;
    DemoReleaseKey& operator=(const DemoReleaseKey&) = delete;

    const std::array<unsigned char, 32>& seed() const { return seed_; }
    // [{"key_id": "kv-demo", "public_key": "<Base64 of the public key>"}]
    const std::string& trusted_keys() const { return trusted_keys_; }

private:
    friend std::string load_demo_release_key(const std::filesystem::path& dir, DemoReleaseKey& key);

    std::array<unsigned char, 32> seed_{};
    std::string trusted_keys_;
};

// Reads the key in `dir`, making it there first when the folder has none, and
// writes the trusted-keys list beside it. Returns an empty text on success,
// else what failed; a secret file that is not 32 bytes is refused and kept.
std::string load_demo_release_key(const std::filesystem::path& dir, DemoReleaseKey& key);

}  // namespace korvendil::test_service
