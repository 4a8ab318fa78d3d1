/*
 * Accepts a release manifest only after its signature has been verified. The key is chosen by
 * identifier, the signature is decoded and checked over prefix plus manifest bytes, and only then
 * is the JSON parsed, so unverified bytes do not reach the parser.
 */
#include "manifest/signature.hpp"

#include <algorithm>
#include <string>

#include "manifest/base64.hpp"
#include "manifest/ed25519.hpp"
#include "manifest/manifest.hpp"
#include "manifest/release_signing_prefix.hpp"

namespace korvendil::manifest {
namespace {

constexpr std::string_view kUnknownKey = "clé de signature inconnue ou révoquée";
constexpr std::string_view kMalformed = "signature mal formée";
constexpr std::string_view kMismatch = "la signature ne correspond pas au manifeste";
constexpr std::string_view kOtherKey = "clé annoncée différente de celle du manifeste";

std::unexpected<CoreError> signature_error(std::string_view message) {
    return fail(ErrorKind::signature_invalid, std::string(message));
}

}  // namespace

Result<Manifest> verify_release_signature(std::string_view manifest_bytes, std::string_view signature_text,
                                          std::string_view key_id, const Keyring& keyring) {
    // Revocation is looked up first and wins: an identifier in both lists is refused.
    if (std::ranges::find(keyring.revoked_key_ids, key_id) != keyring.revoked_key_ids.end()) {
        return signature_error(kUnknownKey);
    }
    // Takes the first match, so with duplicate identifiers the earlier key in the list is used.
    const auto trusted = std::ranges::find(keyring.trusted_keys, key_id, &TrustedKey::key_id);
    if (trusted == keyring.trusted_keys.end()) return signature_error(kUnknownKey);

    const auto signature = decode_base64(signature_text);
    if (!signature || signature->size() != kEd25519SignatureBytes) return signature_error(kMalformed);

    std::string message;
    message.reserve(RELEASE_SIGNING_PREFIX.size() + manifest_bytes.size());
    // The raw bytes are used as received; re-serialised JSON could differ in spacing or order and
    // fail.
    message.append(RELEASE_SIGNING_PREFIX).append(manifest_bytes);
    const std::string_view public_key(reinterpret_cast<const char*>(trusted->public_key.data()),
                                      trusted->public_key.size());
    if (!verify_ed25519_strict(public_key, message, *signature)) return signature_error(kMismatch);

    Manifest manifest = TRY(parse_manifest(manifest_bytes));
    // The caller's key_id is not covered by the signature, but the manifest's is, so the two must
    // agree.
    if (manifest.key_id != key_id) return signature_error(kOtherKey);
    return manifest;
}

}  // namespace korvendil::manifest
