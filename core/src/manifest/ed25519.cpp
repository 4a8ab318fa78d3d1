#include "manifest/ed25519.hpp"

#include <sodium.h>

namespace korvendil::manifest {
namespace {

static_assert(crypto_sign_PUBLICKEYBYTES == kEd25519PublicKeyBytes);
static_assert(crypto_sign_BYTES == kEd25519SignatureBytes);

// libsodium must be initialised once before use; a static's initialisation is
// thread-safe, so concurrent first calls wait for the one that runs it.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

bool verify_ed25519_strict(std::string_view public_key, std::string_view message, std::string_view signature) {
    if (public_key.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes) return false;
    if (!sodium_ready()) return false;
    // Built without ED25519_COMPAT, libsodium refuses non-canonical S and small-order
    // or non-canonical A and R before it checks the equation.
    return crypto_sign_verify_detached(bytes_of(signature), bytes_of(message), message.size(),
                                       bytes_of(public_key)) == 0;
}

}  // namespace korvendil::manifest
