/*
 * Checks how a JSON list of keys is split into trusted keys and revoked identifiers. The reader
 * reports no error, so the tests tell two outcomes apart by the result alone. An entry of the
 * wrong shape empties the whole keyring, while a well-formed entry whose key or identifier breaks
 * a rule is merely left out.
 */
#include "manifest/keyring.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace korvendil::manifest {
namespace {

// Two distinct 32-byte keys in standard Base64, and their bytes.
constexpr std::string_view kKeyA = "Fomu1oS9Jm811klv9Ugzyjpn6JDZLYo/vvwtRfjKo/4=";
constexpr std::string_view kKeyB = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

// Written out by hand so that decoding is checked against independent bytes: the first four
// characters, 11qY, give d7 5a 98.
std::array<unsigned char, 32> bytes_of_b() {
    return {0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
            0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
}

// Doubled braces are literal ones for fmt. Both arguments go in without JSON escaping, so a caller
// can pass an escape sequence for the reader to decode.
std::string entry(std::string_view id, std::string_view key) {
    return fmt::format(R"({{"key_id":"{}","public_key":"{}"}})", id, key);
}

// A revoked identifier may be free text such as "Any Text", with a capital and a blank, which
// would not do for a trusted key.
TEST(ReadKeyring, ReadsTrustedAndRevokedEntriesInOrder) {
    const std::string list = "[" + entry("release-2026", kKeyA) + R"(,{"key_id":"old-2024","revoked":true},)" +
                             entry("release-2027", kKeyB) + R"(,{"key_id":"Any Text","revoked":true}])";
    const Keyring keyring = read_keyring(list);
    ASSERT_EQ(keyring.trusted_keys.size(), 2u);
    EXPECT_EQ(keyring.trusted_keys[0].key_id, "release-2026");
    EXPECT_EQ(keyring.trusted_keys[1], (TrustedKey{"release-2027", bytes_of_b()}));
    EXPECT_EQ(keyring.revoked_key_ids, (std::vector<std::string>{"old-2024", "Any Text"}));
}

TEST(ReadKeyring, GivesNothingForADamagedList) {
    // Each damaged list that holds this valid entry must still lose it, which tells a refused list
    // from a skipped entry.
    const std::string good = entry("release-2026", kKeyA);
    for (const std::string& list : {
             // The elements are std::string objects because the braced list needs one common type.
             std::string(""), std::string("not json"), std::string("{}"), "{\"keys\":[" + good + "]}",
             "[" + good + ",]",
             "[" + good + R"(,{"public_key":")" + std::string(kKeyB) + "\"}]",      // no key id
             "[" + good + R"(,{"key_id":7,"public_key":")" + std::string(kKeyB) + "\"}]",  // key id not a string
             "[" + good + R"(,{"key_id":"release-2027"}])",                          // no key
             "[" + good + R"(,{"key_id":"release-2027","public_key":null}])",
             "[" + good + R"(,{"key_id":"release-2027","revoked":false}])",  // not revoked, so needs a key
             "[" + good + R"(,{"key_id":"release-2027","revoked":"true"}])",
             "[" + good + R"(,"release-2027"])",  // an entry that is no object
         }) {
        EXPECT_EQ(read_keyring(list), Keyring{}) << list;
    }
}

// A missing identifier also discards revocations already read, and the valid entry after it does
// not refill the result.
TEST(ReadKeyring, EmptiesEverythingReadBeforeAMissingKeyId) {
    const std::string list = "[" + entry("release-2026", kKeyA) + R"(,{"key_id":"old","revoked":true},{"revoked":true},)" +
                             entry("release-2027", kKeyB) + "]";
    EXPECT_EQ(read_keyring(list), Keyring{});
}

TEST(ReadKeyring, SkipsABadKeyOrIdentifierSilently) {
    // Valid entries stand first and last, so reading must go on past the bad ones. The entries
    // with a bad identifier carry a good key, which leaves the identifier as the only reason to
    // skip them.
    const std::string list = "[" + entry("release-2026", kKeyA) +                 //
                             "," + entry("short-key", "AAAA") +                     // 3 bytes
                             "," + entry("not-base64", "Fomu1oS9Jm811klv9Ugzyjpn6JDZLYo_vvwtRfjKo_4=") +
                             "," + entry("with-newline", std::string(kKeyB) + "\\n") +  // decoded JSON text ends in LF
                             "," + entry("Upper-Case", kKeyB) +                     //
                             "," + entry("ab", kKeyB) +                             // too short
                             "," + entry("abcdefghijklmnopqrstuvwxyz-0123456", kKeyB) +  // 34 characters
                             "," + entry("release-2027", kKeyB) + "]";
    const Keyring keyring = read_keyring(list);
    ASSERT_EQ(keyring.trusted_keys.size(), 2u);
    EXPECT_EQ(keyring.trusted_keys[0].key_id, "release-2026");
    EXPECT_EQ(keyring.trusted_keys[1].key_id, "release-2027");
    EXPECT_TRUE(keyring.revoked_key_ids.empty());
}

// An empty list gives the same result as a damaged one, so a caller cannot tell them apart.
TEST(ReadKeyring, AcceptsAnEmptyList) { EXPECT_EQ(read_keyring(" [ ] "), Keyring{}); }

}  // namespace
}  // namespace korvendil::manifest
