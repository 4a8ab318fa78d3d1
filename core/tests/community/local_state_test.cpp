/*
 * Checks the community state kept on disk: the bounded list of played games, the JSON written for
 * it, and what a save does when it fails. The file tests compare exact text, then read it back
 * through the store's reader, so writer and reader must agree on order and on which values are
 * valid. A save reports failure through the log and leaves the state in memory alone.
 */
#include "community/local_state.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fsutil/atomic_write.hpp"
#include "log/log.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::community {
namespace {

using store::CommunityState;

// Ids are numbered from 0, so after trimming, the number in the first id equals how many were
// dropped.
std::vector<std::string> game_ids(std::size_t count) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back(fmt::format("jeu-{}", i));
    return ids;
}

TEST(RecordPlayedGame, WindowOfTwoThousandOldestDroppedFirst) {
    struct Case {
        std::size_t before;
        std::size_t after;
        std::string first_after;
    } cases[] = {
        {1999, 2000, "jeu-0"},
        {2000, 2000, "jeu-1"},
        {2001, 2000, "jeu-2"},  // more than the file keeps: trimmed back to the window
    };
    for (const auto& c : cases) {
        CommunityState state;
        state.played = game_ids(c.before);

        // The new id counts toward the window: 2000 + 1 drops one, and 2001 + 1 = 2002 drops two,
        // leaving jeu-2 in front.
        EXPECT_TRUE(record_played_game(state, "nouveau")) << c.before;

        EXPECT_EQ(state.played.size(), c.after) << c.before;
        EXPECT_EQ(state.played.front(), c.first_after) << c.before;
        EXPECT_EQ(state.played.back(), "nouveau") << c.before;
    }
}

TEST(RecordPlayedGame, RefusesInvalidAndRepeatedIds) {
    CommunityState state;
    ASSERT_TRUE(record_played_game(state, "lumen-drift"));
    // The first id repeats the one just recorded. The others fail on form: empty, upper case, a
    // hyphen at either end, a Windows device name, a slash, an underscore.
    for (const char* id : {"lumen-drift", "", "Lumen", "-a", "a-", "con", "a/b", "jeu_1"}) {
        EXPECT_FALSE(record_played_game(state, id)) << id;
    }
    EXPECT_EQ(state.played, std::vector<std::string>{"lumen-drift"});
}

TEST(CommunityStateFile, WritesTheMembersInOrderAndReadsBackTheSame) {
    test::TempDir dir;
    CommunityState state;
    state.key = std::string(43, 'K');
    // Listed out of order on purpose: ratings come out sorted by id, while reported and played
    // must keep the order given here.
    state.ratings = {{"zeta", 5}, {"alpha", 0}};
    state.reviews = {{"alpha", {12, "2026-01-02T03:04:05Z"}}};
    state.reported = {9, 3};
    state.played = {"zeta", "alpha"};
    state.nickname = "Nyx";

    save_community_state(dir.path(), state);

    EXPECT_EQ(json::to_json_text(community_state_json(state)),
              R"({"schema":1,"key":")" + std::string(43, 'K') +
                  R"(","ratings":{"alpha":0,"zeta":5},"reviews":{"alpha":{"id":12,"at":"2026-01-02T03:04:05Z"}},)"
                  R"("reported":[9,3],"played":["zeta","alpha"],"nickname":"Nyx"})");
    auto read = store::read_community_state_file(dir / "community.json");
    ASSERT_TRUE(read.is_loaded());
    EXPECT_EQ(*read.value(), state);
    // One save leaves the main file and its copy with identical bytes.
    EXPECT_EQ(test::read_file(dir / "community.json"), test::read_file(dir / "community.json.bak"));
    EXPECT_EQ(test::read_file(dir / "community.json").back(), '\n');
}

TEST(CommunityStateFile, NeverWritesWhatTheReaderWouldDrop) {
    CommunityState state;
    // Each line holds a value that must not reach the file: a key that is not 43 characters, an id
    // with a space, a rating of 7, a review id of 0, a date that is no timestamp, a report id of
    // 0, an upper-case id and a blank nickname. Bad entries vanish from their list, while a bad
    // key or nickname becomes null.
    state.key = "trop-court";
    state.ratings = {{"ok", 3}, {"bad id", 2}, {"sept", 7}};
    state.reviews = {{"ok", {0, "2026-01-02T03:04:05Z"}}, {"autre", {4, "hier"}}};
    state.reported = {0, 1};
    state.played = {"ok", "Pas-Valide"};
    state.nickname = "   ";

    EXPECT_EQ(json::to_json_text(community_state_json(state)),
              R"({"schema":1,"key":null,"ratings":{"ok":3},"reviews":{},"reported":[1],"played":["ok"],)"
              R"("nickname":null})");
}

TEST(CommunityStateFile, AFailedSaveOnlyLogsItsWarning) {
    test::TempDir dir;
    // A regular file stands at the folder's path, so nothing can be created below it and the save
    // has to fail.
    test::write_file(dir / "config", "a file where the folder should be");
    CommunityState state;
    state.played = {"lumen-drift"};
    // The capture must exist before the save, or the warning would be missed.
    log::LogCapture capture;

    save_community_state(dir / "config", state);

    auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::LogLevel::warning);
    EXPECT_EQ(records[0].target, "korvendil_core::engine::community_impl");
    EXPECT_TRUE(records[0].message.starts_with("état communautaire local non enregistré : ")) << records[0].message;
    EXPECT_EQ(state.played, std::vector<std::string>{"lumen-drift"});
}

}  // namespace
}  // namespace korvendil::community
