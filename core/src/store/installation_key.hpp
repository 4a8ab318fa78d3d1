// The installation keys that the community and presence services hand out and
// that the launcher keeps in community.json and presence.json.
#pragma once

#include <string>
#include <string_view>

namespace korvendil::store {

// 43 characters of the URL-safe Base64 alphabet (a 32-byte key without padding).
using InstallationKey = std::string;

// True for exactly 43 bytes of A-Z, a-z, 0-9, '-' and '_'.
constexpr bool is_installation_key(std::string_view text) {
    if (text.size() != 43) return false;
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace korvendil::store
