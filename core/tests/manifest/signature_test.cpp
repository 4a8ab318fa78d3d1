/*
 * Exercises verify_release_signature from key lookup to the parsed manifest. The cases pin down
 * the order of its checks: the key identifier first, then the base64 text, then the Ed25519
 * signature over prefix and manifest, and last the manifest's own fields. The fixture makes a new
 * key pair for each test and signs kGoodManifest with it, so a test changes one input and expects
 * one particular error. Two further tests do without the fixture's signer: one checks stored
 * files, the other a signature made by the openssl command.
 */
#include "manifest/signature.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "manifest/manifest.hpp"
#include "manifest/test_manifest.hpp"
#include "manifest/test_signer.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::manifest {
namespace {

using korvendil::test::read_file;
using korvendil::test::TempDir;
using korvendil::test::write_file;
using testing::kGoodManifest;
using testing::manifest_with;
using testing::TestSigner;

constexpr std::string_view kKeyId = "korvendil-2026";
// These four errors share one kind, so the message is what tells the refusals apart. Comparing
// against the whole error shows which check refused the input.
const CoreError kUnknownKey{"clé de signature inconnue ou révoquée", ErrorKind::signature_invalid};
const CoreError kMalformed{"signature mal formée", ErrorKind::signature_invalid};
const CoreError kMismatch{"la signature ne correspond pas au manifeste", ErrorKind::signature_invalid};
const CoreError kOtherKey{"clé annoncée différente de celle du manifeste", ErrorKind::signature_invalid};

// Bits count from the lowest bit of byte 0: bit 300 is bit 4 of byte 37, since 300 / 8 = 37 and
// 300 % 8 = 4. The index is not checked, so bit / 8 must be below the length. The text is taken by
// value, which leaves the caller's copy intact.
std::string flip_bit(std::string bytes, std::size_t bit) {
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    return bytes;
}

class ReleaseSignature : public ::testing::Test {
protected:
    // Must stay declared first: members are initialised in declaration order, and both the keyring
    // and the signature below are made from this key pair.
    TestSigner signer;
    Keyring keyring{{signer.trusted_key(std::string(kKeyId))}, {}};
    std::string signature = signer.sign_manifest(kGoodManifest);

    // Reads the fixture's keyring at the time of the call, so a test can alter it between two
    // calls. EXPECT_FALSE does not end the function, hence the fallback: an unexpected success
    // returns an empty CoreError rather than asking a good result for its error.
    CoreError error_of(std::string_view manifest, std::string_view signature_text, std::string_view key_id) const {
        const auto result = verify_release_signature(manifest, signature_text, key_id, keyring);
        EXPECT_FALSE(result);
        return result ? CoreError{} : result.error();
    }
    // Dereferences without a check, which holds as long as signature still has the text that
    // sign_manifest made.
    std::string raw_signature() const { return *decode_base64(signature); }
};

TEST_F(ReleaseSignature, AcceptsAGoodSignatureAndReturnsTheManifest) {
    const auto manifest = verify_release_signature(kGoodManifest, signature, kKeyId, keyring);
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(*manifest, *parse_manifest(kGoodManifest));
}

TEST_F(ReleaseSignature, RefusesRevokedAndUnknownKeysFirst) {
    // The key is in both lists here, and revocation has to win over trust.
    keyring.revoked_key_ids = {"korvendil-2025", std::string(kKeyId)};
    EXPECT_EQ(error_of(kGoodManifest, signature, kKeyId), kUnknownKey);       // trusted and revoked
    EXPECT_EQ(error_of(kGoodManifest, "not base64!", kKeyId), kUnknownKey);   // before the decoding
    keyring.revoked_key_ids.clear();
    EXPECT_EQ(error_of(kGoodManifest, signature, "korvendil-2027"), kUnknownKey);
    EXPECT_EQ(error_of(kGoodManifest, signature, "KORVENDIL-2026"), kUnknownKey);  // exact comparison
    EXPECT_EQ(error_of(kGoodManifest, signature, "korvendil-2026 "), kUnknownKey);
    EXPECT_EQ(error_of(kGoodManifest, "", ""), kUnknownKey);
    // With no keys at all the answer is the same as for an unknown identifier.
    keyring = Keyring{};
    EXPECT_EQ(error_of(kGoodManifest, signature, kKeyId), kUnknownKey);
}

TEST_F(ReleaseSignature, UsesTheFirstKeyOfTheIdentifier) {
    TestSigner other;
    // Put in front of the fixture's key under the same identifier. The lookup stops at this one
    // and does not try the second, so the fixture's signature fails while one by the other signer
    // passes.
    keyring.trusted_keys.insert(keyring.trusted_keys.begin(), other.trusted_key(std::string(kKeyId)));
    EXPECT_EQ(error_of(kGoodManifest, signature, kKeyId), kMismatch);
    EXPECT_TRUE(verify_release_signature(kGoodManifest, other.sign_manifest(kGoodManifest), kKeyId, keyring));
}

TEST_F(ReleaseSignature, RefusesASignatureTextThatIsNotStrictBase64Of64Bytes) {
    const std::string raw = raw_signature();
    for (const std::string& text : {
             // 64 bytes encode to 88 characters, the last two being padding, so cutting at 86 puts
             // the line feed just before "==". The 63-byte and 65-byte texts further down are
             // valid base64 of the wrong length, which must give the same error as bad characters.
             signature + "\n", signature + "=", " " + signature, signature.substr(0, 86) + "\n" + signature.substr(86),
             encode_base64(raw.substr(0, 63)), encode_base64(raw + '\0'), encode_base64(""), std::string("===="),
         }) {
        EXPECT_EQ(error_of(kGoodManifest, text, kKeyId), kMalformed) << text;
    }
    // The same good signature in the URL-safe alphabet: find manifests whose
    // signature text holds '+' or '/', then re-spell it.
    int respelled = 0;
    // Ed25519 signatures are deterministic, so signing one manifest again would repeat the same
    // text; the added "n" member changes the message and with it the signature. Roughly nine
    // signatures in ten hold a '+' or '/', so 50 attempts leave ample room to find three.
    for (int n = 0; n < 50 && respelled < 3; ++n) {
        const std::string manifest = manifest_with(R"("schema":1,)", fmt::format(R"("schema":1,"n":{},)", n));
        std::string text = signer.sign_manifest(manifest);
        // Shows that the standard spelling passes, so the refusal below can come only from the
        // changed alphabet.
        ASSERT_TRUE(verify_release_signature(manifest, text, kKeyId, keyring));
        // A text without these two characters reads the same in both alphabets and would rightly
        // be accepted.
        if (text.find_first_of("+/") == std::string::npos) continue;
        for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
        EXPECT_EQ(error_of(manifest, text, kKeyId), kMalformed) << text;
        ++respelled;
    }
    // Guards against a loop that ends without having tried enough respelled signatures.
    EXPECT_EQ(respelled, 3);
}

TEST_F(ReleaseSignature, RefusesASignatureThatDoesNotProveTheseBytes) {
    const std::string raw = raw_signature();
    // A signature is R in bytes 0 to 31 and S in bytes 32 to 63, little-endian. Adding the group
    // order to S leaves the verification equation true, so this second spelling is refused only if
    // the verifier insists on S being below the order.
    std::string s_plus_l = raw;
    {
        const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                         0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
        unsigned carry = 0;
        // Adds byte by byte from the lowest, passing the carry on: 0xFF + 0xED gives 0x1EC, so
        // 0xEC is stored and 1 carried. S and the order are both below 2^253, so nothing is
        // carried out of the last byte.
        for (std::size_t i = 0; i < 32; ++i) {
            const unsigned sum = static_cast<unsigned char>(s_plus_l[32 + i]) + order[i] + carry;
            s_plus_l[32 + i] = static_cast<char>(sum & 0xFF);
            carry = sum >> 8;
        }
    }
    std::string top_bit = raw;
    // Byte 63 is the highest byte of S, so this bit lifts S far above the group order.
    top_bit[63] = static_cast<char>(top_bit[63] | 0x80);
    // A genuine signature by the trusted key, but over the manifest alone. It must not count,
    // because the prefix is part of the signed message.
    const std::string without_prefix = encode_base64(signer.sign_raw(kGoodManifest));
    const std::string prefix_flipped = encode_base64(
        signer.sign_raw(flip_bit(std::string(RELEASE_SIGNING_PREFIX), 3) + std::string(kGoodManifest)));

    // Each of these still decodes to 64 bytes and so passes the text check, which is why the
    // expected error is a mismatch and not a malformed signature. Bit 0 lies in R and bit 300 in
    // S.
    for (const std::string& text : {encode_base64(s_plus_l), encode_base64(top_bit), without_prefix, prefix_flipped,
                                    encode_base64(flip_bit(raw, 0)), encode_base64(flip_bit(raw, 300))}) {
        EXPECT_EQ(error_of(kGoodManifest, text, kKeyId), kMismatch) << text;
    }
    const std::string manifest(kGoodManifest);
    // White space around a JSON text does not change its meaning, yet it must break the signature:
    // the bytes are checked as received, not a parsed or rewritten form.
    EXPECT_EQ(error_of(manifest + "\n", signature, kKeyId), kMismatch);
    EXPECT_EQ(error_of(" " + manifest, signature, kKeyId), kMismatch);
    // Byte 100 is the 'e' of "version", and bit 5 turns it into 'E'.
    EXPECT_EQ(error_of(flip_bit(manifest, 8 * 100 + 5), signature, kKeyId), kMismatch);
    EXPECT_EQ(error_of(manifest.substr(0, manifest.size() - 1), signature, kKeyId), kMismatch);
}

TEST_F(ReleaseSignature, RefusesTheSmallOrderForgeryOfATrustedNeutralKey) {
    // A 1 followed by zeros encodes the neutral point of the curve. Multiplying it by any number
    // gives the neutral point again, so the message drops out of the equation.
    std::array<unsigned char, 32> neutral{};
    neutral[0] = 1;
    keyring.trusted_keys = {TrustedKey{std::string(kKeyId), neutral}};
    // R is the neutral point and S is zero, which satisfies the bare equation for this key
    // whatever the manifest says. The refusal has to come from a check on small-order points.
    const std::string forgery = std::string(1, '\x01') + std::string(63, '\0');
    EXPECT_EQ(error_of(kGoodManifest, encode_base64(forgery), kKeyId), kMismatch);
}

TEST_F(ReleaseSignature, ReadsTheManifestOnlyAfterAGoodSignature) {
    const std::string not_json = "this is no manifest";
    // The same text gives two errors: correctly signed it reaches the parser, while with the
    // signature of another manifest it stops at the mismatch. Parsing therefore comes after
    // verification.
    EXPECT_EQ(error_of(not_json, signer.sign_manifest(not_json), kKeyId),
              (CoreError{"manifeste invalide : champ « schema »", ErrorKind::manifest_invalid}));
    EXPECT_EQ(error_of(not_json, signature, kKeyId), kMismatch);

    const std::string bad_revision = manifest_with(R"("revision":7)", R"("revision":0)");
    EXPECT_EQ(error_of(bad_revision, signer.sign_manifest(bad_revision), kKeyId),
              (CoreError{"manifeste invalide : champ « revision »", ErrorKind::manifest_invalid}));
}

TEST_F(ReleaseSignature, RefusesAManifestThatNamesAnotherKey) {
    const std::string other_key = manifest_with(R"("key_id":"korvendil-2026")", R"("key_id":"korvendil-2025")");
    // The signature is good and the caller's identifier is trusted; what differs is the key_id
    // inside the signed text, which has to equal the identifier passed in.
    EXPECT_EQ(error_of(other_key, signer.sign_manifest(other_key), kKeyId), kOtherKey);
}

// Signed once by our release tooling's procedure with a key since thrown away:
// a change to the signing prefix or to the message layout breaks this test.
TEST(ReleaseSignatureGolden, VerifiesThePublishedVector) {
    const std::string folder = std::string(KV_TEST_DATA) + "/golden/";
    const std::string manifest = read_file(folder + "release-manifest.json");
    const std::string signature = read_file(folder + "release-manifest.sig");
    const std::string key = read_file(folder + "release-key.pub");
    // Has to come before back(), which is undefined on an empty string.
    ASSERT_FALSE(manifest.empty());
    ASSERT_EQ(manifest.back(), '\n');  // signed with its final line feed

    // The key text goes into the JSON unchanged, so its file must not end in a line feed: a raw
    // line break is not allowed inside a JSON string.
    const Keyring keyring = read_keyring(R"([{"key_id":"korvendil-2026","public_key":")" + key + "\"}]");
    ASSERT_EQ(keyring.trusted_keys.size(), 1u);
    const auto result = verify_release_signature(manifest, signature, "korvendil-2026", keyring);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->game_id, "lanterne");
    EXPECT_EQ(result->revision, 7u);
}

// An independent signer: the openssl command line signs prefix and manifest
// with a key it makes; the check must accept that signature.
TEST(ReleaseSignatureOpenssl, AcceptsASignatureMadeByTheOpensslCommandLine) {
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
    TempDir dir;
    const std::string key = (dir / "key.pem").string();
    const std::string public_der = (dir / "key.der").string();
    const std::string message = (dir / "message.bin").string();
    const std::string signature = (dir / "signature.bin").string();
    // The command line knows nothing of the prefix, so the file holds the full message: prefix
    // first, then the manifest.
    write_file(message, std::string(RELEASE_SIGNING_PREFIX) + std::string(kGoodManifest));
    // The steps are chained with && so that a failure in one gives a non-zero status for the whole
    // line. -rawin hands over the message itself, since Ed25519 does its own hashing.
    const std::string commands = "openssl genpkey -algorithm ed25519 -out '" + key + "' 2>/dev/null && " +
                                 "openssl pkey -in '" + key + "' -pubout -outform DER -out '" + public_der +
                                 "' 2>/dev/null && openssl pkeyutl -sign -rawin -inkey '" + key + "' -in '" +
                                 message + "' -out '" + signature + "' 2>/dev/null";
    ASSERT_EQ(std::system(commands.c_str()), 0);

    const std::string der = read_file(public_der);
    const std::string raw = read_file(signature);
    ASSERT_EQ(der.size(), 44u);  // SubjectPublicKeyInfo: 12 bytes of header, then the key
    ASSERT_EQ(raw.size(), 64u);
    TrustedKey trusted{std::string(kKeyId), {}};
    // Relies on the length check above: with 44 bytes, the last 32 are the bare key that
    // TrustedKey holds.
    std::copy(der.end() - 32, der.end(), trusted.public_key.begin());
    const Keyring keyring{{trusted}, {}};

    const auto result = verify_release_signature(kGoodManifest, encode_base64(raw), kKeyId, keyring);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(verify_release_signature(std::string(kGoodManifest) + " ", encode_base64(raw), kKeyId, keyring).error(),
              kMismatch);
}

}  // namespace
}  // namespace korvendil::manifest
