/*
 * Makes a key by filling a fixed buffer with random bytes, from getrandom or else from the device,
 * and encoding it as text. Encoding runs only once the whole buffer has been filled by one of the
 * two.
 */
#include "community/installation_key.hpp"

#include <fcntl.h>

#include "fsutil/fd.hpp"

namespace korvendil::community {

namespace {

// A character's position is its 6-bit value, so the order must not change.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Exactly out.size() bytes of the device, or false.
bool read_device(const std::filesystem::path& device, std::span<std::byte> out) {
    auto fd = fsutil::open_fd(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (!fd) return false;
    auto got = fsutil::read_full(fd->get(), out.data(), out.size());
    // A short read counts as failure, so zero bytes left in the buffer never pass as random ones.
    return got && *got == out.size();
}

}  // namespace

store::InstallationKey encode_base64url(std::span<const std::byte> bytes) {
    store::InstallationKey text;
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int pending = 0;
    for (std::byte b : bytes) {
        bits = (bits << 8) | std::to_integer<std::uint32_t>(b);
        pending += 8;
        // At most 4 bits are left over between bytes, so stale high bits shifting out of `bits` do
        // no harm.
        while (pending >= 6) {
            pending -= 6;
            text.push_back(kAlphabet[(bits >> pending) & 0x3F]);
        }
    }
    // 32 bytes are 256 bits: 42 full characters and 4 bits over, padded with two zero bits into
    // the 43rd.
    if (pending > 0) text.push_back(kAlphabet[(bits << (6 - pending)) & 0x3F]);
    return text;
}

Result<store::InstallationKey> generate_installation_key(const KeyEntropy& entropy) {
    std::array<std::byte, kInstallationKeyBytes> bytes{};
    bool filled = ids::fill_random(bytes, entropy.getrandom).has_value();
    if (!filled) filled = read_device(entropy.device, bytes);
    if (!filled) {
        return fail(ErrorKind::io, "création de la clé d'installation : aléa du système indisponible");
    }
    return encode_base64url(bytes);
}

}  // namespace korvendil::community
