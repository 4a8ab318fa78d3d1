// Signatures of launcher packages, in minisign's formats. The update key is
// the Base64 text of a minisign public-key file (a comment line, then the key
// line); a package's signature is the Base64 text of a minisign signature
// file. A signature holds when its key id is the key's, its Ed25519 signature
// covers the package (legacy "Ed") or the package's BLAKE2b-512 digest
// (prehashed "ED"), and its global signature covers that signature followed
// by the trusted comment.
//
// Every refusal is of kind signature_invalid and its message holds the word
// "signature", which is how the update flow tells it from a network failure.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "errors/result.hpp"

namespace korvendil::updater {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// The key of a Base64-encoded minisign public-key file.
Result<MinisignKey> read_minisign_key(std::string_view base64_key_file);

// Nothing when `signature_file_base64` (a Base64-encoded minisign signature
// file) is a valid signature of `package` by `key`.
Result<void> verify_minisign(const MinisignKey& key, std::string_view signature_file_base64, std::string_view package);

// Both steps: the update key's text, then the signature.
Result<void> verify_package_signature(std::string_view base64_key_file, std::string_view signature_file_base64,
                                      std::string_view package);

}  // namespace korvendil::updater
