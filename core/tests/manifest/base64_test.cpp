#include "manifest/base64.hpp"

#include <gtest/gtest.h>

namespace korvendil::manifest {
namespace {

TEST(DecodeBase64, DecodesTheRfc4648Vectors) {
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"}, {"+/+/", "\xFB\xFF\xBF"}, {"AAAA", std::string_view("\0\0\0", 3)},
    };
    for (const auto& [text, bytes] : vectors) {
        EXPECT_EQ(decode_base64(text), std::string(bytes)) << text;
        EXPECT_EQ(encode_base64(bytes), text) << text;
    }
}

TEST(DecodeBase64, RefusesEveryOtherSpelling) {
    for (std::string_view text : {
             "",          // the empty text gives nothing, not zero bytes
             "Zm9",       // 3 characters
             "Zm9vY",     // not a multiple of 4
             "Zm9v\n",    // trailing line break
             "Zm9vYg==\n",
             "Zm9v Zm9v",  // blank
             " Zm9v",
             "Zm9v\r\nYmFy",
             "Zh==",       // low nibble of the second character set
             "Zg==Zg==",   // '=' in a group that is not the last
             "Zm9=YmFy",
             "=Zg=",       // '=' first
             "Z===",       // '=' second
             "====",
             "Zg=A",       // data after '='
             "Zm=v",
         }) {
        EXPECT_EQ(decode_base64(text), std::nullopt) << text;
    }
    EXPECT_EQ(decode_base64("Zm9/"), std::string("fo\x7F"));
    EXPECT_EQ(decode_base64("Zm9="), std::nullopt);  // low 2 bits of '9' are set
    EXPECT_EQ(decode_base64("Zm8="), std::string("fo"));
}

TEST(DecodeBase64, RefusesTheUrlSafeAlphabetAndForeignBytes) {
    EXPECT_EQ(decode_base64("-_-_"), std::nullopt);
    EXPECT_EQ(decode_base64("+/+/"), std::string("\xFB\xFF\xBF"));
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const bool in_alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                 c == '+' || c == '/';
        const std::string text = std::string("AA") + c + "A";
        EXPECT_EQ(decode_base64(text).has_value(), in_alphabet) << byte;
    }
}

TEST(DecodeBase64, AcceptsExactlyOneTextPerByteString) {
    // Every last group of two data characters and "==", and of three and "=":
    // exactly one text per byte value (or pair of values) passes, and it is
    // the one the encoder writes.
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t one_byte = 0;
    for (char a : alphabet) {
        for (char b : alphabet) {
            const std::string text = std::string{a, b} + "==";
            if (const auto bytes = decode_base64(text)) {
                ++one_byte;
                ASSERT_EQ(bytes->size(), 1u);
                EXPECT_EQ(encode_base64(*bytes), text);
            }
        }
    }
    EXPECT_EQ(one_byte, 256u);
    std::size_t two_bytes = 0;
    for (char a : alphabet) {
        for (char b : alphabet) {
            for (char c : alphabet) {
                const std::string text = std::string{'A', 'A', 'A', 'A', a, b, c, '='};
                if (const auto bytes = decode_base64(text)) {
                    ++two_bytes;
                    ASSERT_EQ(bytes->size(), 5u);
                    ASSERT_EQ(encode_base64(*bytes), text);
                }
            }
        }
    }
    EXPECT_EQ(two_bytes, 65536u);
}

TEST(EncodeBase64, RoundTripsEveryLength) {
    std::string bytes;
    for (int n = 0; n < 70; ++n) {
        const std::string text = encode_base64(bytes);
        EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        if (bytes.empty()) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(decode_base64(text), bytes) << n;
        }
        bytes.push_back(static_cast<char>(n * 37 + 11));
    }
}

}  // namespace
}  // namespace korvendil::manifest
