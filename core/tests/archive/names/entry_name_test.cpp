/*
 * Exercises check_entry_name and is_shared_library_name with literal names and exact expected
 * results. An accepted name comes back as a path with "/" separators plus a flag for a trailing
 * separator, while a refused one comes back as a French reason text. The tables cover one rule per
 * row; later tests sit right on the length and segment limits to show where each begins and which
 * rule reports first. The tests share no state, and two small builders make the long names.
 */
#include "archive/names/entry_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvendil::archive::names {
namespace {

// The name is an owning string so that it can carry an embedded NUL, as the "a\0b" row needs; the
// reason only views a literal.
struct Refused {
    std::string name;
    std::string_view reason;
};

// Counts repetitions of the whole part, not bytes: repeating a four-byte emoji 50 times gives 200
// bytes but 100 UTF-16 units. Zero times gives an empty string.
std::string repeat(std::string_view part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
}

// Joins one-letter segments, so segments(3) is "s/s/s". A count of 0 gives "s" just like 1,
// because the first segment is written before the loop.
std::string segments(std::size_t count) {
    std::string out = "s";
    for (std::size_t i = 1; i < count; ++i) out += "/s";
    return out;
}

TEST(CheckEntryName, NormalisesSeparatorsAndTheFolderMark) {
    const struct {
        std::string name;
        EntryName expected;
    } cases[] = {
        {"dir/", {"dir", true}},
        {"a\\b\\c.txt", {"a/b/c.txt", false}},
        {"a\\b\\", {"a/b", true}},
        {"a/.hidden", {"a/.hidden", false}},
        {"Jeu/Données/carte.bin", {"Jeu/Données/carte.bin", false}},  // precomposed é
        {"a/com10", {"a/com10", false}},
        {"a/console.txt", {"a/console.txt", false}},
        {"x/..y/...z", {"x/..y/...z", false}},
        {segments(16), {segments(16), false}},
    };
    for (const auto& c : cases) {
        const auto result = check_entry_name(c.name);
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.name;
    }
}

TEST(CheckEntryName, RefusesEachRuleWithItsReason) {
    // Some rows pin which rule wins. "/" loses its separator as the folder mark and is then empty,
    // not absolute; "dir//" loses only one, which leaves an empty segment. "1:" is a forbidden
    // character because a digit is no drive letter.
    const Refused cases[] = {
        {"", "nom vide"},
        {"/", "nom vide"},
        {"\\", "nom vide"},
        {"dir//", "segment vide"},
        {"a//b", "segment vide"},
        {"/etc/passwd", "chemin absolu"},
        {"\\\\server\\x", "chemin absolu"},
        {"C:/x", "lettre de lecteur"},
        {"c:", "lettre de lecteur"},
        {"C:\\Windows\\x", "lettre de lecteur"},
        {"1:", "caractère interdit"},
        {"../x", "segment « . » ou « .. »"},
        {"a/../../x", "segment « . » ou « .. »"},
        {"..\\x", "segment « . » ou « .. »"},
        {"a/./b", "segment « . » ou « .. »"},
        {"a/..", "segment « . » ou « .. »"},
        {"./a", "segment « . » ou « .. »"},
        {"a/b.", "segment commençant par une espace ou finissant par une espace ou un point"},
        {"a/ b", "segment commençant par une espace ou finissant par une espace ou un point"},
        {"a /b", "segment commençant par une espace ou finissant par une espace ou un point"},
        {"games/nul.txt", "nom réservé de Windows"},
        {"a/Com1/b", "nom réservé de Windows"},
        {"LPT\u00B2", "nom réservé de Windows"},
        {"aux .tar.gz", "nom réservé de Windows"},
        {"a\u202Eb", "caractère interdit"},
        {"a\u200Eb", "caractère interdit"},
        {"a\u2066b", "caractère interdit"},
        {"a\tb", "caractère interdit"},
        {std::string("a\0b", 3), "caractère interdit"},
        {"a\u0085b", "caractère interdit"},
        {"a|b", "caractère interdit"},
        {"a\"b", "caractère interdit"},
        {"a*b", "caractère interdit"},
        {"a<b>", "caractère interdit"},
        {"what?", "caractère interdit"},
        {"stream:x", "caractère interdit"},
        {"e\u0301.txt", "nom qui n'est pas en forme NFC"},
        {"\xff", "caractère interdit"},
    };
    for (const auto& c : cases) {
        const auto result = check_entry_name(c.name);
        // The message reads result->path only when the assertion fails, which is when a path
        // exists.
        ASSERT_FALSE(result) << c.name << " was accepted as " << result->path;
        EXPECT_EQ(result.error(), c.reason) << c.name;
    }
}

TEST(CheckEntryName, CountsLengthsInUtf16Units) {
    // 2 + 100 + 1 + 97 = 200 units, separators included, with no segment above 100.
    const std::string two_hundred = "a/" + repeat("b", 100) + "/" + repeat("c", 97);
    EXPECT_TRUE(check_entry_name(two_hundred));
    // The last segment grows to 98 units only, so the total is the one limit crossed.
    EXPECT_EQ(check_entry_name(two_hundred + "c").error(), "nom de plus de 200 caractères");
    // The folder mark does not count.
    EXPECT_TRUE(check_entry_name(two_hundred + "/"));
    EXPECT_TRUE(check_entry_name(repeat("x", 100)));
    EXPECT_EQ(check_entry_name(repeat("x", 101)).error(), "segment de plus de 100 caractères");
    // Outside the Basic Multilingual Plane a character counts two units.
    EXPECT_TRUE(check_entry_name(repeat("\U0001F3AE", 50)));
    // 51 characters of two units make 102, above the limit of 100.
    EXPECT_EQ(check_entry_name(repeat("\U0001F3AE", 51)).error(), "segment de plus de 100 caractères");
    // Both segments hold exactly 100 units, so the separator alone brings the total to 201.
    const std::string hundred_astral = repeat("\U0001F3AE", 50) + "/" + repeat("\U0001F3AE", 50);
    EXPECT_EQ(check_entry_name(hundred_astral).error(), "nom de plus de 200 caractères");
    // Two-byte characters are one unit each.
    EXPECT_TRUE(check_entry_name(repeat("é", 100)));
}

TEST(CheckEntryName, SegmentLimitComesBeforeTheSegmentsOwnRules) {
    EXPECT_EQ(check_entry_name(segments(17)).error(), "plus de 16 segments");
    // The seventeenth segment breaks a rule of its own too, yet the count is reported. With 15
    // segments in front, ".." is the sixteenth and its own rule speaks.
    EXPECT_EQ(check_entry_name(segments(16) + "/..").error(), "plus de 16 segments");
    EXPECT_EQ(check_entry_name(segments(16) + "/nul").error(), "plus de 16 segments");
    EXPECT_EQ(check_entry_name(segments(15) + "/..").error(), "segment « . » ou « .. »");
}

TEST(CheckEntryName, AcceptsPrecomposedAndRefusesDecomposedForms) {
    EXPECT_TRUE(check_entry_name("caf\u00E9/menu.txt"));
    EXPECT_EQ(check_entry_name("cafe\u0301/menu.txt").error(), "nom qui n'est pas en forme NFC");
    // NFC is required, not applied: the accepted path keeps its bytes.
    EXPECT_EQ(check_entry_name("\u00C5ngstr\u00F6m")->path, "\u00C5ngstr\u00F6m");
}

TEST(IsSharedLibraryName, FindsVersionedLibraries) {
    // A version must follow ".so." for a match: the plain "libgame.so" is not reported, nor is
    // ".sol", which merely starts alike.
    EXPECT_TRUE(is_shared_library_name("libgame.so.1"));
    EXPECT_TRUE(is_shared_library_name("libSDL2-2.0.so.0.2800.0"));
    EXPECT_FALSE(is_shared_library_name("libgame.so"));
    EXPECT_FALSE(is_shared_library_name("game.sol"));
    EXPECT_FALSE(is_shared_library_name("game"));
}

}  // namespace
}  // namespace korvendil::archive::names
