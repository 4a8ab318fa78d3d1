// Signed releases of the test game, made at test time: the archive (the game
// program, its behaviour file and any extra files), the manifest that
// describes it, and its Ed25519 signature by a key pair made fresh for each
// builder, so that no test's private key is ever written down (the local demo
// alone signs with a key it keeps, see demo_release_key.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manifest/keyring.hpp"

namespace korvendil::test_service {

struct ReleaseFile {
    std::string path;  // '/'-separated, inside the game folder
    std::string data;
    bool deflate = true;
    bool wrong_crc = false;  // a CRC-32 in the headers that the data do not have
};

struct ReleaseSpec {
    std::string game_id = "lanterne";
    std::string release_id;  // 26 Crockford base-32 characters
    std::string version = "1.0.0";
    std::uint64_t revision = 1;
    std::string platform = "linux-x64";
    std::string executable = "bin/lanterne";
    std::string behaviour;  // bin/behaviour.txt beside the program (see tests/game)
    std::vector<ReleaseFile> extra_files;
    std::optional<std::string> min_launcher_version;
    // Manifest values that differ from the archive's, for refusal tests.
    std::optional<std::uint64_t> manifest_file_count;
    std::optional<std::uint64_t> manifest_unpacked_size;
    std::optional<std::string> manifest_sha256;
    std::optional<std::uint64_t> manifest_archive_size;
    std::optional<std::string> manifest_executable;
    // The archive's program bytes in place of the test game (a script, say).
    std::optional<std::string> program_bytes;
};

struct BuiltRelease {
    std::string game_id;
    std::string release_id;
    std::string version;
    std::uint64_t revision = 0;
    std::string archive;    // the ZIP file's bytes
    std::string sha256;     // of `archive`, lower-case hex
    std::string manifest;   // exactly the signed text
    std::string signature;  // standard Base64 of R ‖ S
    std::string key_id;
    std::uint64_t unpacked_size = 0;
    std::uint64_t file_count = 0;
};

class ReleaseBuilder {
public:
    // Reads the test game program; every release carries it.
    explicit ReleaseBuilder(const std::filesystem::path& test_game, std::string key_id = "kv-test");
    // The same, signing with the key pair of this Ed25519 seed (a key kept
    // from one run to the next).
    ReleaseBuilder(const std::filesystem::path& test_game, std::string key_id,
                   const std::array<unsigned char, 32>& seed);
    ~ReleaseBuilder();
    ReleaseBuilder(const ReleaseBuilder&) = delete;
    ReleaseBuilder& operator=(const ReleaseBuilder&) = delete;

    BuiltRelease build(const ReleaseSpec& spec) const;

    // The signature text over the release-signing prefix and `manifest`.
    std::string sign(const std::string& manifest) const;

    // The keyring that trusts this builder's key.
    manifest::Keyring keyring() const;
    const std::string& key_id() const { return key_id_; }
    const std::string& program() const { return program_; }

private:
    std::string key_id_;
    std::string program_;
    std::array<unsigned char, 32> public_key_{};
    std::array<unsigned char, 64> secret_key_{};
};

// A release id for tests: "01KVTEST" followed by `n` in 18 Crockford digits.
std::string test_release_id(std::uint64_t n);

}  // namespace korvendil::test_service
