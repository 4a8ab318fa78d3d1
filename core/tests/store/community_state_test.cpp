/*
 * Tests how the community state file is read, from JSON text to a state or an unreadable outcome.
 * Texts go through a real file in a temporary folder, then the reader. Only a document that is not
 * a JSON object is rejected whole; inside an object, a bad member or entry is dropped and the rest
 * is kept.
 */
#include "store/community_state.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "testing/temp_dir.hpp"

namespace korvendil::store {
namespace {

using test::TempDir;
using test::write_file;

// Exactly the length a key must have; one byte more or less and it would be dropped.
const std::string kKey(43, 'k');

LoadOutcome<CommunityState> read_text(std::string_view text) {
    TempDir dir;
    write_file(dir / "community.json", text);
    return read_community_state_file(dir / "community.json");
}

CommunityState read_loaded(std::string_view text) {
    auto outcome = read_text(text);
    // An ASSERT macro cannot be used in a function that returns a value. The failure is recorded,
    // and an empty state is returned so that a value that is not there is not dereferenced.
    EXPECT_TRUE(outcome.is_loaded()) << text;
    return outcome.is_loaded() ? *outcome.value() : CommunityState{};
}

TEST(CommunityStateFile, OnlyADocumentThatIsNoObjectIsUnreadable) {
    for (const char* text : {"[]", "null", "\"x\"", "{"}) EXPECT_TRUE(read_text(text).is_unreadable()) << text;
    EXPECT_EQ(read_loaded("{}"), default_community_state());
    // Members of the wrong type contribute nothing.
    EXPECT_EQ(read_loaded(R"({"key": 1, "ratings": [], "reviews": "x", "reported": {}, "played": 3, "nickname": 7})"),
              default_community_state());
}

TEST(CommunityStateFile, KeepsAFullValidDocument) {
    auto state = read_loaded(fmt::format(R"({{
        "schema": 1, "key": "{}",
        "ratings": {{"b-game": 5, "a-game": 0}},
        "reviews": {{"a-game": {{"id": 12, "at": "2025-03-30T01:00:00Z"}}}},
        "reported": [9, 4], "played": ["z-game", "a-game"], "nickname": "  Zoé  "}})",
                                         kKey));
    // The maps sort by id, so the order of ratings in the file is lost, while reported and played
    // keep theirs. A rating of 0 is a real value and is kept, and the nickname loses its outer
    // spaces.
    CommunityState expected;
    expected.key = kKey;
    expected.ratings = {{"a-game", 0}, {"b-game", 5}};
    expected.reviews = {{"a-game", ReviewRecord{12, "2025-03-30T01:00:00Z"}}};
    expected.reported = {9, 4};
    expected.played = {"z-game", "a-game"};
    expected.nickname = "Zoé";
    EXPECT_EQ(state, expected);
}

TEST(CommunityStateFile, SkipsEachInvalidEntryAlone) {
    auto state = read_loaded(R"({
        "key": "tooshort",
        "ratings": {"ok": 3, "six": 6, "minus": -1, "half": 2.5, "text": "3", "Bad_Id": 1},
        "reviews": {
            "ok": {"id": 1, "at": "2024-02-29T23:59:59Z"},
            "zero": {"id": 0, "at": "2024-02-29T23:59:59Z"},
            "no-z": {"id": 2, "at": "2024-02-29T23:59:59"},
            "no-at": {"id": 3},
            "con": {"id": 4, "at": "2024-02-29T23:59:59Z"}
        },
        "reported": [0, 5, -2, "6", 7],
        "played": ["ok", "ok", "Bad", 3, "two"],
        "nickname": "   "
    })");
    EXPECT_FALSE(state.key);
    // Only whole numbers from 0 to 5 under a valid id remain: 6, -1, 2.5 and the text "3" fail by
    // value, Bad_Id by its name.
    EXPECT_EQ(state.ratings, (std::map<std::string, std::uint8_t>{{"ok", 3}}));
    // The "con" record is valid in itself, so its id, a reserved device name on Windows, is what
    // refuses it.
    EXPECT_EQ(state.reviews, (std::map<std::string, ReviewRecord>{{"ok", ReviewRecord{1, "2024-02-29T23:59:59Z"}}}));
    EXPECT_EQ(state.reported, (std::vector<std::uint64_t>{5, 7}));
    EXPECT_EQ(state.played, (std::vector<std::string>{"ok", "two"}));
    EXPECT_FALSE(state.nickname);
}

TEST(CommunityStateFile, KeyMustBe43UrlSafeBase64Bytes) {
    struct Case {
        std::string key;
        bool kept;
    } cases[] = {
        {std::string(43, 'A'), true},
        {"abcdefghijklmnopqrstuvwxyz0123456789-_ABCDE", true},
        {std::string(42, 'A'), false},
        {std::string(44, 'A'), false},
        {std::string(42, 'A') + "+", false},
        {std::string(42, 'A') + "=", false},
    };
    for (const auto& c : cases) {
        auto state = read_loaded(fmt::format(R"({{"key": "{}"}})", c.key));
        EXPECT_EQ(state.key.has_value(), c.kept) << c.key;
    }
}

TEST(CommunityStateFile, BoundsTheLists) {
    std::string reported, played;
    for (int i = 1; i <= 1500; ++i) reported += fmt::format("{}{}", i == 1 ? "" : ",", i);
    for (int i = 0; i < 2500; ++i) played += fmt::format("{}\"g{}\"", i == 0 ? "" : ",", i);
    // With "g0" sent twice, duplicates must go before the list is cut. Cutting the 2501 entries to
    // 2000 first would leave g1998 as the last id instead of g1999.
    auto state = read_loaded(fmt::format(R"({{"reported": [{}], "played": ["g0", {}]}})", reported, played));

    ASSERT_EQ(state.reported.size(), 1000u);
    // Reported ids are cut from the front, so 1 to 500 go; played ids are cut from the end.
    EXPECT_EQ(state.reported.front(), 501u);  // the last 1000
    EXPECT_EQ(state.reported.back(), 1500u);
    ASSERT_EQ(state.played.size(), 2000u);  // the first 2000 distinct ids
    EXPECT_EQ(state.played.front(), "g0");
    EXPECT_EQ(state.played[1], "g1");
    EXPECT_EQ(state.played.back(), "g1999");
}

TEST(CommunityStateFile, NicknameIsCleanedAndBounded) {
    struct Case {
        std::string value;
        std::optional<std::string> nickname;
    } cases[] = {
        {"Zo\u200Eé", "Zoé"},
        {std::string(32, 'n'), std::string(32, 'n')},
        {std::string(33, 'n'), std::nullopt},
        {"a\\nb", std::nullopt},  // a line feed: single line only
        {"\u200E", std::nullopt},
    };
    // A nickname of 33 letters is dropped, not shortened to 32. The doubled backslash puts the
    // JSON escape \n in the file, since a raw line feed would make the document itself invalid. A
    // name left empty once its invisible mark is removed counts as none.
    for (const auto& c : cases) {
        auto state = read_loaded(fmt::format(R"({{"nickname": "{}"}})", c.value));
        EXPECT_EQ(state.nickname, c.nickname) << c.value;
    }
}

}  // namespace
}  // namespace korvendil::store
