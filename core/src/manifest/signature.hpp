// The proof that a release comes from its maker: the manifest's detached
// Ed25519 signature, checked against the trusted and revoked keys before the
// manifest is read. Pure: no files, no network, no shared state.
#pragma once

#include <string_view>

#include "errors/result.hpp"
#include "manifest/keyring.hpp"
#include "manifest/record/manifest_record.hpp"

namespace korvendil::manifest {

// Proves `signature_text` (strict Base64 of R ‖ S) over the release-signing
// prefix and the manifest bytes with the trusted key named `key_id`, then reads
// the manifest, which must name the same key. Errors, in the order checked, of
// kind signature_invalid: "clé de signature inconnue ou révoquée", "signature
// mal formée", "la signature ne correspond pas au manifeste"; then the
// manifest_invalid error of `parse_manifest`; then "clé annoncée différente de
// celle du manifeste". Callable from any thread.
Result<Manifest> verify_release_signature(std::string_view manifest_bytes, std::string_view signature_text,
                                          std::string_view key_id, const Keyring& keyring);

}  // namespace korvendil::manifest
