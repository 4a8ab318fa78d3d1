// Ed25519 verification (RFC 8032, SHA-512, no context, no pre-hash) in its
// strict form, through libsodium.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvendil::manifest {

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// True only when the signature (R then S) proves the message under the public
// key: A and R decode to curve points, neither is of small order, S is a
// canonical scalar (below the group order L), and [S]B - [k]A encodes to R
// exactly. Wrong lengths give false. Safe to call from any thread.
bool verify_ed25519_strict(std::string_view public_key, std::string_view message, std::string_view signature);

}  // namespace korvendil::manifest
