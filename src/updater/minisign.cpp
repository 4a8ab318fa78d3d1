/*
 * Key and signature files are read the same way: the outer Base64 gives a text, the text is split
 * into lines, and the lines that matter are Base64 again, with a fixed length once decoded.
 * Verification goes from format to algorithm, key id, package signature and global signature, and
 * the first failure returns. Both readers make sure sodium is initialised before they use it.
 */
#include "updater/minisign.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

namespace korvendil::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// 42 bytes: two algorithm letters, the 8-byte key id, the 32-byte Ed25519 key.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
// 74 bytes: the same first ten, then a 64-byte signature, which therefore starts at offset 10.
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;

// Each refusal made here passes through this function, so kind and message prefix stay the same
// whatever `why` says.
std::unexpected<CoreError> refused(std::string_view why) {
    return fail(ErrorKind::signature_invalid, "signature de la mise à jour refusée : " + std::string(why));
}

// Strict standard Base64 with padding; none for anything else.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // An upper bound, cut to the real length afterwards: a key line of 56 characters reserves 56 /
    // 4 * 3 + 3 = 45 bytes and decodes to 42.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are set to be ignored, so a space or line break inside the text is refused.
    // When given `end`, sodium may stop early and still report success; comparing it with the end
    // of the text catches trailing characters.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The lines of a decoded file, each without its final "\r".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // "a\r\nb\n" gives "a" and "b": a final line feed adds no empty line. The results are
        // views, so the decoded bytes must outlive them.
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// sodium_init returns 1 when it has already run, so repeated calls count as success.
bool ensure_sodium() { return sodium_init() >= 0; }

}  // namespace

Result<MinisignKey> read_minisign_key(std::string_view base64_key_file) {
    if (!ensure_sodium()) return refused("bibliothèque de vérification indisponible");
    auto file = decode_base64(base64_key_file);
    if (!file) return refused("clé de mise à jour illisible");
    auto lines = lines_of(as_text(*file));
    if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) return refused("clé de mise à jour illisible");
    auto key_line = decode_base64(lines[1]);
    // The length is tested before the letters and the copies below index into the bytes. A key
    // line must say "Ed" even if its signatures are prehashed; that choice is read from each
    // signature.
    if (!key_line || key_line->size() != kKeyLineBytes || (*key_line)[0] != 'E' || (*key_line)[1] != 'd')
        return refused("clé de mise à jour illisible");
    MinisignKey key;
    std::copy_n(key_line->begin() + 2, 8, key.key_id.begin());
    std::copy_n(key_line->begin() + 10, 32, key.public_key.begin());
    return key;
}

Result<void> verify_minisign(const MinisignKey& key, std::string_view signature_file_base64, std::string_view package) {
    if (!ensure_sodium()) return refused("bibliothèque de vérification indisponible");
    auto file = decode_base64(signature_file_base64);
    if (!file) return refused("signature illisible");
    auto lines = lines_of(as_text(*file));
    if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return refused("signature illisible");
    auto signature = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    if (!signature || signature->size() != kSignatureLineBytes || !global || global->size() != 64)
        return refused("signature illisible");

    const std::uint8_t first = (*signature)[0];
    const std::uint8_t second = (*signature)[1];
    const bool legacy = first == 'E' && second == 'd';
    const bool prehashed = first == 'E' && second == 'D';
    if (!legacy && !prehashed) return refused("algorithme de signature inconnu");
    // The id is only a label that gives a wrong key its own message; the proof lies in the Ed25519
    // checks that follow.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2))
        return refused("la signature n'est pas faite avec la clé de mise à jour");

    const std::uint8_t* detached = signature->data() + 10;
    int checked = 0;
    if (legacy) {
        checked = crypto_sign_verify_detached(detached, reinterpret_cast<const unsigned char*>(package.data()),
                                              package.size(), key.public_key.data());
    } else {
        // The largest digest size is 64 bytes, the 512 bits of the prehashed form; the null key
        // makes it a plain hash.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(package.data()),
                           package.size(), nullptr, 0);
        checked = crypto_sign_verify_detached(detached, digest.data(), digest.size(), key.public_key.data());
    }
    if (checked != 0) return refused("la signature ne correspond pas au paquet");

    // The global signature covers the package's signature and the trusted comment.
    std::string_view comment = lines[2].substr(kTrustedPrefix.size());
    // The comment enters without its prefix and without a final "\r": for "timestamp:1" the signed
    // bytes are 64 + 11 = 75.
    std::vector<std::uint8_t> covered(detached, detached + 64);
    covered.insert(covered.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), covered.data(), covered.size(), key.public_key.data()) != 0)
        return refused("signature globale invalide");
    return {};
}

Result<void> verify_package_signature(std::string_view base64_key_file, std::string_view signature_file_base64,
                                      std::string_view package) {
    // A bad key returns here, before the signature is looked at.
    auto key = TRY(read_minisign_key(base64_key_file));
    return verify_minisign(key, signature_file_base64, package);
}

}  // namespace korvendil::updater
