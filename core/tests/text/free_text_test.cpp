/*
 * Runs tables of inputs through two cleaners that look alike but follow different rules.
 * sanitize_text is expected to remove direction marks and refuse a lone CR, while validate_text
 * keeps marks and, in multi-line text, lone CRs. They also differ in whether a CR LF pair counts
 * as one character or two against the maximum. A first test fixes the newline step by itself.
 */
#include "text/free_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvendil::text {
namespace {

using Cleaned = std::optional<std::string>;
constexpr bool kMulti = true;
constexpr bool kSingle = false;

TEST(NormalizeNewlines, JoinsOnlyCrLfPairs) {
    EXPECT_EQ(normalize_newlines("a\r\nb"), "a\nb");
    EXPECT_EQ(normalize_newlines("a\rb\r"), "a\rb\r");
    // Only the middle pair is joined. The result holds a new CR LF pair, which must stay: the text
    // is passed over once, not until nothing changes.
    EXPECT_EQ(normalize_newlines("\r\r\n\n"), "\r\n\n");
    EXPECT_EQ(normalize_newlines(""), "");
}

struct TextCase {
    const char* what;
    // A std::string rather than a C string, so that the "nul byte" case can hold a zero in the
    // middle by giving its length.
    std::string input;
    std::size_t max;
    bool multi_line;
    // nullopt means that the text is refused, which differs from an accepted text that was
    // changed.
    Cleaned expected;
};

// The cases fix the order of the steps. Pairs are joined before marks go, so a CR and LF with a
// mark between them leave a lone CR and are refused. Marks go before the ends are trimmed, so a
// blank behind a mark is trimmed too. Trimming comes before the control check, so a newline at the
// ends passes in a single line. The count comes after joining: "a\r\nb" fits a maximum of 3.
TEST(SanitizeText, CleansWhatPeopleWrite) {
    // Some literals are split, as in "\x8E" "b", because a hex escape takes every hex digit that
    // follows and would swallow the b.
    const TextCase cases[] = {
        {"plain", "Bonjour", 10, kSingle, "Bonjour"},
        {"trimmed", " \t\xE3\x80\x80 salut \xC2\xA0", 10, kSingle, "salut"},
        {"only blanks and marks", " \xE2\x80\x8E \xE2\x80\x8F\xEF\xBB\xBF ", 10, kSingle, std::nullopt},
        {"mark removed", "a\xE2\x80\x8E" "b", 10, kSingle, "ab"},
        {"every mark removed", "a\xD8\x9C\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9" "b", 10, kSingle, "ab"},
        {"blank behind a mark", "\xE2\x80\x8F  a", 10, kSingle, "a"},
        {"crlf joined", "a\r\nb", 10, kMulti, "a\nb"},
        {"counted after joining", "a\r\nb", 3, kMulti, "a\nb"},
        {"lone cr refused", "a\rb", 10, kMulti, std::nullopt},
        {"pairs joined before marks go", "a\r\xE2\x80\x8E\nb", 10, kMulti, std::nullopt},
        {"crlf at the ends", "\r\na\r\n", 10, kSingle, "a"},
        {"newline single line", "a\nb", 10, kSingle, std::nullopt},
        {"tab multi line", "a\tb", 10, kMulti, "a\tb"},
        {"tab single line", "a\tb", 10, kSingle, std::nullopt},
        {"nel inside", "a\xC2\x85" "b", 10, kSingle, std::nullopt},
        {"nel at the ends", "\xC2\x85" "ab\xC2\x85", 10, kSingle, "ab"},
        {"del", "a\x7F", 10, kSingle, std::nullopt},
        {"c1 control", "a\xC2\x9B", 10, kSingle, std::nullopt},
        {"nul byte", std::string("a\0b", 3), 10, kSingle, std::nullopt},
        {"characters not bytes", "\xC3\xA9\xC3\xA9\xC3\xA9", 3, kSingle, "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"too long", "abcd", 3, kSingle, std::nullopt},
        {"marks do not count", "ab\xE2\x80\x8E\xE2\x80\x8E" "c", 3, kSingle, "abc"},
        {"astral character", "\xF0\x9F\x8E\xAE", 1, kSingle, "\xF0\x9F\x8E\xAE"},
        {"invalid utf-8", "a\xFF", 10, kSingle, std::nullopt},
        {"empty", "", 10, kSingle, std::nullopt},
        // A text that needs nothing is taken as it is; one blank or mark of
        // any range must still send it through every step.
        {"one character too many", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, kSingle, std::nullopt},
        {"blank at the end only", "ab ", 10, kSingle, "ab"},
        {"no-break space first", "\xC2\xA0" "ab", 10, kSingle, "ab"},
        {"ogham space last", "ab\xE1\x9A\x80", 10, kSingle, "ab"},
        {"ideographic space last", "ab\xE3\x80\x80", 10, kSingle, "ab"},
        {"arabic letter mark last", "ab\xD8\x9C", 10, kSingle, "ab"},
        {"byte-order mark inside", "a\xEF\xBB\xBF" "b", 10, kSingle, "ab"},
        {"others of those ranges stay", "\xC2\xAB\xE2\x80\x99\xE3\x81\x82\xEF\xBC\x81\xD8\xA7", 10, kSingle,
         "\xC2\xAB\xE2\x80\x99\xE3\x81\x82\xEF\xBC\x81\xD8\xA7"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_text(c.input, c.max, c.multi_line), c.expected) << c.what;
}

// The count here is taken before pairs are joined: "a\r\nb" is four characters, so a maximum of 3
// refuses it and 4 gives "a\nb". Characters are counted, not bytes: two euro signs are six bytes
// and fit a maximum of 2.
TEST(ValidateText, CleansNewsTexts) {
    const TextCase cases[] = {
        {"trimmed", "  Nouvelle version  ", 40, kSingle, "Nouvelle version"},
        {"lone cr kept", "a\rb", 10, kMulti, "a\rb"},
        {"crlf joined", "a\r\nb\r\n", 10, kMulti, "a\nb"},
        {"counted before joining", "a\r\nb", 3, kMulti, std::nullopt},
        {"cr lf counts two", "a\r\nb", 4, kMulti, "a\nb"},
        {"newline single line", "a\nb", 10, kSingle, std::nullopt},
        {"cr single line", "a\rb", 10, kSingle, std::nullopt},
        {"tab single line", "a\tb", 10, kSingle, std::nullopt},
        {"marks stay and are printable", "a\xE2\x80\x8E" "b", 10, kSingle, "a\xE2\x80\x8E" "b"},
        {"only blanks", " \n\t ", 10, kMulti, std::nullopt},
        {"c1 control", "a\xC2\x80", 10, kSingle, std::nullopt},
        {"invalid utf-8", "\xC0\xAF", 10, kSingle, std::nullopt},
        {"at the maximum", "\xE2\x82\xAC\xE2\x82\xAC", 2, kSingle, "\xE2\x82\xAC\xE2\x82\xAC"},
    };
    // The case name is printed on failure, since the line number is the same for each row.
    for (const auto& c : cases) EXPECT_EQ(validate_text(c.input, c.max, c.multi_line), c.expected) << c.what;
}

}  // namespace
}  // namespace korvendil::text
