/*
 * Checks the UTF-8, trimming, NFC and upper-case helpers at the edges of their ranges. Most
 * non-ASCII inputs are spelled as bytes, so the exact encoding under test can be seen and
 * malformed ones can be written at all.
 */
#include "text/unicode.hpp"
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvendil::text {
namespace {

TEST(Utf8, DecodesWellFormedSequencesOnly) {
    // Includes U+10FFFF, the last code point, and U+FFFD, which is valid when it stands in the
    // text itself.
    for (auto text : {"", "abc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xAE", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD"}) {
        EXPECT_TRUE(is_valid_utf8(text)) << text;
    }
    // Covers stray continuation bytes, overlong forms (C0 AF would be '/'), the surrogate U+D800,
    // U+110000 just past the limit, and sequences cut short.
    for (auto text : {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80",
                      "\xC3", "\xE2\x82", "a\xFF", "\xC3\x28"}) {
        EXPECT_FALSE(is_valid_utf8(text)) << text;
    }
    std::string rebuilt;
    const std::string_view text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE";
    // The loop has no step of its own: decode_utf8_at must move pos past each character.
    for (std::size_t pos = 0; pos < text.size();) append_utf8(rebuilt, *decode_utf8_at(text, pos));
    EXPECT_EQ(rebuilt, text);
    EXPECT_EQ(count_scalars(text), 4u);
}

TEST(TrimWhiteSpace, RemovesTheUnicodeWhiteSpaceSetAtBothEnds) {
    EXPECT_EQ(trim_white_space(" \t\n\v\f\r\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8"
                               "a b\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80"),
              "a b");
    // Zero-width space and the byte-order mark are not white space.
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "a\xEF\xBB\xBF"), "\xE2\x80\x8B" "a\xEF\xBB\xBF");
    EXPECT_EQ(trim_white_space("   "), "");
    // An invalid byte is not white space, so trimming stops there and keeps it.
    EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
}

TEST(IsNfc, RequiresComposedForms) {
    EXPECT_TRUE(is_nfc("caf\xC3\xA9"));
    EXPECT_FALSE(is_nfc("cafe\xCC\x81"));
    EXPECT_TRUE(is_nfc("plain/ascii.txt"));
    EXPECT_FALSE(is_nfc("\xE2\x84\xAB"));  // the Angstrom sign becomes Å
    EXPECT_FALSE(is_nfc("a\xFF"));
}

TEST(ToUpper, MapsSingleCharacters) {
    EXPECT_EQ(to_upper(U'a'), U'A');
    EXPECT_EQ(to_upper(U'$'), U'$');
    EXPECT_EQ(to_upper(U'\u00E9'), U'\u00C9');
    // Dotless i maps to the plain ASCII I, so the result can be shorter in UTF-8 than the input.
    EXPECT_EQ(to_upper(U'\u0131'), U'I');
    EXPECT_EQ(to_upper(U'\u00B2'), U'\u00B2');
}

}  // namespace
}  // namespace korvendil::text
