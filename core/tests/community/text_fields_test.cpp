/*
 * Checks how text typed by a user is taken from a request: cleaned, measured, then accepted,
 * refused or read as absent. The table covers the reader that reports a refusal naming the field,
 * and a second test covers the one that simply gives no value. The last test covers the character
 * filter for email addresses, which does not judge the shape of an address.
 */
#include "community/text_fields.hpp"

#include <gtest/gtest.h>

namespace korvendil::community {
namespace {

// A function that returns a value cannot use ASSERT, so malformed test JSON records a failure and
// the test goes on with null.
json::JsonValue request(std::string_view text) {
    auto value = json::parse_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : json::json_null();
}

struct FieldCase {
    std::string body;  // the request object
    // Both bounds are inclusive: two characters pass with a minimum and maximum of 2.
    std::size_t min_chars, max_chars;
    bool multi_line, required;
    // Empty with refused false means an optional field was left out, which is a success without a
    // value.
    std::optional<std::string> expected;  // the text read, when accepted
    bool refused;                         // invalid_field("body")
};

TEST(ReadTextField, AcceptsRefusesOrReadsNone) {
    const FieldCase cases[] = {
        {R"({"body":"é"})", 2, 10, false, true, {}, true},
        {R"({"body":"éé"})", 2, 10, false, true, "éé", false},  // characters are counted, not bytes
        {R"({"body":"日本"})", 2, 2, false, true, "日本", false},
        {R"({"body":"日本語"})", 2, 2, false, true, {}, true},
        {R"({"body":"   "})", 2, 10, false, false, {}, false},
        {R"({"body":"   "})", 2, 10, false, true, {}, true},
        {R"({})", 2, 10, false, false, {}, false},
        {R"({"body":null})", 2, 10, false, false, {}, false},
        {R"({})", 2, 10, false, true, {}, true},
        {R"({"body":null})", 2, 10, false, true, {}, true},
        {R"({"body":12})", 2, 10, false, false, {}, true},
        {R"({"body":["ab"]})", 2, 10, false, false, {}, true},
        {R"({"body":"  bon\u200f jeu  "})", 2, 10, false, true, "bon jeu", false},
        {R"({"body":"a\r\nb"})", 2, 10, true, true, "a\nb", false},
        {R"({"body":"a\nb"})", 2, 10, false, true, {}, true},
        {R"({"body":"a\u0000b"})", 2, 10, true, true, {}, true},
    };
    for (const auto& c : cases) {
        // Missing, null and blank count as absent, so required decides them; a number or an array
        // is refused even when optional. Length is measured after cleaning. A CRLF becomes one
        // newline where several lines are allowed, but a NUL is refused there too.
        auto read = read_text_field(request(c.body), "body", c.min_chars, c.max_chars, c.multi_line, c.required);
        if (c.refused) {
            ASSERT_FALSE(read.has_value()) << c.body;
            EXPECT_EQ(read.error(), invalid_field("body")) << c.body;
        } else {
            ASSERT_TRUE(read.has_value()) << c.body;
            EXPECT_EQ(*read, c.expected) << c.body;
        }
    }
}

TEST(ReadCleanText, OnlyAcceptedStrings) {
    auto good = json::make_json_string(" Salut ");
    auto number = json::json_uint(3);
    EXPECT_EQ(read_clean_text(&good, 10, false), "Salut");
    // Without its outer spaces the text has 5 characters, one over the limit, and it is not
    // shortened to fit.
    EXPECT_EQ(read_clean_text(&good, 4, false), std::nullopt);
    EXPECT_EQ(read_clean_text(&number, 10, false), std::nullopt);
    EXPECT_EQ(read_clean_text(nullptr, 10, false), std::nullopt);
}

TEST(EmailForbiddenChar, WhiteSpaceControlsAndPunctuation) {
    // Beyond ASCII spaces this covers Unicode spaces, a line separator and the controls U+0085 and
    // U+0090. The last entry has a lone 0xC3, the start of a two-byte UTF-8 character that never
    // ends.
    const char* forbidden[] = {
        "a b@x.fr", "a\tb@x.fr", "a@x.fr\n", "a\u00a0b@x.fr", "a\u2028b@x.fr", "a\u3000@x.fr", "a\u0085@x.fr",
        "a\u202fb@x.fr", "a\x7f@x.fr", "a\u0090@x.fr", "\"a\"@x.fr", "a'b@x.fr", "a,b@x.fr", "a;b@x.fr",
        "<a@x.fr>", "a\\b@x.fr", "a\xc3@x.fr",
    };
    for (const char* text : forbidden) EXPECT_TRUE(email_has_forbidden_char(text)) << text;
    // Accented letters pass, and so does the empty string, since it holds no forbidden character.
    for (const char* text : {"prenom.nom+jeux@exemple.fr", "élodie@exemple.fr", "a@b", ""}) {
        EXPECT_FALSE(email_has_forbidden_char(text)) << text;
    }
}

}  // namespace
}  // namespace korvendil::community
