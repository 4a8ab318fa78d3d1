/*
 * Checks verify_package_signature against signatures that the minisign tool makes with the
 * fixture's keys. One test takes both signature formats of an intact package; the other spoils or
 * swaps one input per case and expects signature_invalid with a message naming the reason. The
 * helpers undo and redo the Base64 layer so that the signature text inside can be altered.
 */
#include <sodium.h>

#include "updater/minisign.hpp"
#include "updater_fixture.hpp"

namespace korvendil::updater {
namespace {

using testing::UpdaterTest;

std::string decode(std::string_view text) {
    // The buffer starts at the length of the text, more than enough since 4 Base64 characters give
    // at most 3 bytes, and is then cut to the decoded length.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                      &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(length);
    return out;
}

// The signature file's text with `from` replaced by `to` once.
std::string edited(const std::string& signature, std::string_view from, std::string_view to) {
    std::string text = decode(signature);
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return testing::base64(text);
}

class SignatureTest : public UpdaterTest {};

TEST_F(SignatureTest, AcceptsLegacyAndPrehashedSignaturesOfTheUpdateKey) {
    // The literal is split because a hex escape takes in every hex digit that follows, and would
    // read the E as part of the number.
    const std::string package = "\x7f" "ELF un paquet de test";
    for (bool legacy : {true, false}) {
        auto signature = testing::sign_package(key(), dir(), package, legacy);
        auto verified = verify_package_signature(key().update_key, signature, package);
        EXPECT_TRUE(verified.has_value()) << (legacy ? "legacy: " : "prehashed: ")
                                          << (verified ? "" : verified.error().message);
    }
}

TEST_F(SignatureTest, RefusesEveryForgeryOrDamage) {
    const std::string package = "le paquet signé";
    const std::string good = testing::sign_package(key(), dir(), package);
    const auto other = testing::make_minisign_pair(dir(), "other");
    std::string flipped = package;
    // Byte 3 is the 'p' of "paquet"; flipping its lowest bit makes it 'q' and keeps the length.
    flipped[3] = static_cast<char>(flipped[3] ^ 1);

    struct Case {
        const char* name;
        std::string key;
        std::string signature;
        std::string package;
        const char* why;
    };
    // Changing the trusted comment leaves the package's own signature intact, so only the global
    // signature can reveal it. The truncated file is encoded again after the cut, which keeps its
    // Base64 valid and puts the damage in the content.
    const Case cases[] = {
        {"another key's signature", key().update_key, testing::sign_package(other, dir(), package), package,
         "pas faite avec la clé"},
        {"signature checked against another key", other.update_key, good, package, "pas faite avec la clé"},
        {"trusted comment changed", key().update_key, edited(good, "KORVENDIL 1.9.0", "KORVENDIL 9.9.9"), package,
         "signature globale invalide"},
        {"flipped package byte", key().update_key, good, flipped, "ne correspond pas"},
        {"truncated signature file", key().update_key, testing::base64(decode(good).substr(0, 60)), package,
         "illisible"},
        {"signature that is not Base64", key().update_key, "pas du base64 !", package, "illisible"},
        {"update key that is not Base64", "clé?", good, package, "clé de mise à jour illisible"},
    };
    for (const auto& c : cases) {
        auto verified = verify_package_signature(c.key, c.signature, c.package);
        ASSERT_FALSE(verified.has_value()) << c.name;
        EXPECT_EQ(verified.error().kind, ErrorKind::signature_invalid) << c.name;
        EXPECT_NE(verified.error().message.find("signature"), std::string::npos) << c.name;
        EXPECT_NE(verified.error().message.find(c.why), std::string::npos) << c.name << ": " << verified.error().message;
    }
}

}  // namespace
}  // namespace korvendil::updater
