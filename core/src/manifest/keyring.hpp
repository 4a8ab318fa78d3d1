// The trusted release-signing keys and the revoked key identifiers, read once
// at start-up from the list built into the launcher and only read afterwards.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace korvendil::manifest {

struct TrustedKey {
    std::string key_id;                     // 3 to 32 characters of a-z, 0-9 and '-'
    std::array<unsigned char, 32> public_key{};  // Ed25519 public key (RFC 8032 encoding)

    friend bool operator==(const TrustedKey&, const TrustedKey&) = default;
};

struct Keyring {
    std::vector<TrustedKey> trusted_keys;      // in the order of the list
    std::vector<std::string> revoked_key_ids;

    friend bool operator==(const Keyring&, const Keyring&) = default;
};

// Reads the key list: a JSON array of {"key_id", "public_key"} (standard Base64
// of 32 bytes) or {"key_id", "revoked": true}. Text that is no JSON array, or
// an entry without a string "key_id" (or, unless revoked, without a string
// "public_key"), gives an empty keyring: a damaged list trusts nothing. A key
// that does not decode to 32 bytes, or whose identifier breaks the rule, is
// skipped.
Keyring read_keyring(std::string_view list_text);

}  // namespace korvendil::manifest
