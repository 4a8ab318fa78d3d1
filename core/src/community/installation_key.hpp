// New installation keys: 32 bytes from the system's random source, written as
// base64url without padding (43 characters). One key identifies presence
// heartbeats, another community and chat actions. A key is never logged nor
// put into an error text.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>

#include "errors/result.hpp"
#include "ids/random_id.hpp"
#include "store/installation_key.hpp"

namespace korvendil::community {

inline constexpr std::size_t kInstallationKeyBytes = 32;

// Where the key bytes come from: getrandom(2), and the random device read
// when getrandom fails.
struct KeyEntropy {
    ids::GetRandomFn getrandom = ids::system_getrandom;
    std::filesystem::path device = "/dev/urandom";
};

// The bytes as base64url without padding ("A-Z a-z 0-9 - _").
store::InstallationKey encode_base64url(std::span<const std::byte> bytes);

// A new key from `entropy`: getrandom (EINTR and short reads retried), else
// exactly 32 bytes of the random device. When neither gives its bytes no key
// is made: io "création de la clé d'installation : aléa du système indisponible".
// Safe from any thread; shares no state.
Result<store::InstallationKey> generate_installation_key(const KeyEntropy& entropy = {});

}  // namespace korvendil::community
