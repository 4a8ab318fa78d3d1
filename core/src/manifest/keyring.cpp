/*
 * Turns the JSON key list into a keyring in one pass, sorting entries into revoked identifiers and
 * usable keys. Structural damage discards everything gathered so far, while an unusable key costs
 * only its own entry.
 */
#include "manifest/keyring.hpp"

#include <algorithm>

#include "json/json.hpp"
#include "manifest/base64.hpp"
#include "manifest/manifest.hpp"

namespace korvendil::manifest {

Keyring read_keyring(std::string_view list_text) {
    const auto document = json::parse_json_bytes(list_text);
    if (!document || document->as_array() == nullptr) return {};
    Keyring keyring;
    for (const json::JsonValue& entry : *document->as_array()) {
        const auto key_id = json::get_json_str(entry, "key_id");
        if (!key_id) return {};
        const json::JsonValue* revoked = json::get_json_field(entry, "revoked");
        // Only a JSON true revokes. The test comes before "public_key" is read, so a revoked entry
        // needs no key.
        if (revoked != nullptr && revoked->as_bool() != nullptr && *revoked->as_bool()) {
            keyring.revoked_key_ids.emplace_back(*key_id);
            continue;
        }
        const auto public_key = json::get_json_str(entry, "public_key");
        if (!public_key) return {};
        const auto decoded = decode_base64(*public_key);
        // The size must match exactly, because the copy below writes into a fixed 32-byte array
        // without a bound of its own.
        if (!decoded || decoded->size() != TrustedKey{}.public_key.size() || !is_valid_key_id(*key_id)) continue;
        TrustedKey key{std::string(*key_id), {}};
        std::ranges::copy(*decoded, key.public_key.begin());
        keyring.trusted_keys.push_back(std::move(key));
    }
    return keyring;
}

}  // namespace korvendil::manifest
