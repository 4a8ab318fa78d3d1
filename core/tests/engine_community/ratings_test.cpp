/*
 * Checks how a score for a game goes from the call to the service and back into the engine's
 * state. A test prepares the state, moves it into an ActionHarness, queues the service's answers
 * with push_status and then calls set_game_rating. The outcome is read from the reply, the
 * requests recorded by the client, the locked state, the saved file and the published events.
 * Malformed arguments come back as an error, while a refusal by a gate or by the service is a
 * reply with its own code.
 */
#include "engine_community/ratings.hpp"

#include <gtest/gtest.h>

#include "community_actions_fixture.hpp"
#include "engine_community/community_view.hpp"
#include "store/community_state.hpp"

namespace korvendil::engine_community {
namespace {

using namespace community_testing;

TEST(SetGameRating, RefusesAMalformedCallBeforeAnything) {
    ActionHarness h;

    auto bad_id = set_game_rating(h.engine(), "Lumen_Drift", 3);
    // Scores run from 0 to 5, so 6 is the first value past the range.
    auto bad_score = set_game_rating(h.engine(), kPlayed, 6);

    ASSERT_FALSE(bad_id);
    EXPECT_EQ(bad_id.error().kind, ErrorKind::invalid_path);
    EXPECT_EQ(bad_id.error().message, "identifiant de jeu invalide");
    ASSERT_FALSE(bad_score);
    EXPECT_EQ(bad_score.error().kind, ErrorKind::unknown);
    EXPECT_EQ(bad_score.error().message, "note invalide (0 à 5)");
    // No answer is queued in this test: both calls have to end before a request is made.
    EXPECT_TRUE(h.client->calls().empty());
}

// The first flag of document() allows ratings, the second reviews, so document(false, true)
// refuses here although reviews are open. The switch also blocks taking a score back, whereas the
// play check applies to giving one, and a score of 0 counts as giving one.
TEST(SetGameRating, GatesOnTheSwitchAndOnPlay) {
    struct Case {
        const char* game;
        std::optional<std::uint8_t> score;
        std::optional<engine::CommunityDocument> document;
        std::string expected;
    } cases[] = {
        {kPlayed, 4, document(false, true), "disabled"},
        {kPlayed, std::nullopt, document(false, true), "disabled"},
        {kNeverPlayed, 0, std::nullopt, "play_first"},
        {kNeverPlayed, 5, document(true, false), "play_first"},
        {kNeverPlayed, std::nullopt, document(true, true), "ok"},  // taking back needs no play
        {kPlayed, 0, std::nullopt, "ok"},                          // no document: ratings allowed
        {kInstalled, 5, document(true, false), "ok"},              // played through the library
    };
    for (const auto& c : cases) {
        auto state = played_state();
        state.community_document = c.document;
        ActionHarness h(std::move(state));
        h.client->push_status(200, "");

        auto reply = set_game_rating(h.engine(), c.game, c.score);

        EXPECT_EQ(reply_code(reply), c.expected) << c.game << " " << text(reply);
        // The 200 is queued for refused cases too, so a gate that let the call through would show
        // up as one recorded request instead of zero.
        EXPECT_EQ(h.client->calls().size(), c.expected == "ok" ? 1u : 0u) << c.game;
        EXPECT_EQ(h.community_events(), c.expected == "ok" ? 1u : 0u) << c.game;
    }
}

// The version goes into the body only when it is well formed: "01.2.0" has a leading zero and is
// left out, as is an empty string, and the score is still sent. Taking back sends a null score
// with played set to true, even for a game that was never played.
TEST(SetGameRating, SendsTheInstalledVersionOnlyWhenValid) {
    struct Case {
        const char* game;
        std::optional<std::string> version;  // installed version, none when not installed
        std::optional<std::uint8_t> score;
        std::string body;
    } cases[] = {
        {kPlayed, std::nullopt, 0, R"({"score":0,"played":true,"platform":"linux"})"},
        {kPlayed, "2.0.1-beta.3", 5, R"({"score":5,"played":true,"platform":"linux","game_version":"2.0.1-beta.3"})"},
        {kPlayed, "01.2.0", 3, R"({"score":3,"played":true,"platform":"linux"})"},
        {kPlayed, "", 3, R"({"score":3,"played":true,"platform":"linux"})"},
        {kNeverPlayed, std::nullopt, std::nullopt, R"({"score":null,"played":true,"platform":"linux"})"},
    };
    for (const auto& c : cases) {
        auto state = played_state();
        // An empty version still creates a library entry, which keeps "installed without a usable
        // version" apart from "not installed".
        if (c.version) {
            store::InstalledGame game;
            game.game_id = c.game;
            game.version = *c.version;
            state.library.games[c.game] = game;
        }
        ActionHarness h(std::move(state));
        h.client->push_status(200, "{}");

        ASSERT_EQ(reply_code(set_game_rating(h.engine(), c.game, c.score)), "ok") << c.body;

        auto calls = h.client->calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].url, std::string("https://service.test/api/v1/community/games/") + c.game + "/rating");
        EXPECT_EQ(calls[0].body, c.body);
    }
}

TEST(SetGameRating, StoresTheScoreAndTheServicesSummary) {
    auto state = played_state();
    state.community_document = document(true, true);
    // A second game is listed beforehand so that the final size of 2 proves the new summary was
    // added beside it and did not replace the map.
    state.community_document->games["autre-jeu"] = {std::vector<std::uint64_t>{0, 0, 0, 0, 0, 1}, 2};
    ActionHarness h(std::move(state));
    // The document did not list the game yet: its summary is added.
    h.client->push_status(200, R"({"summary":{"distribution":[0,0,0,1,1,0],"reviews":4},"x":1})");

    auto reply = set_game_rating(h.engine(), kPlayed, 4);

    ASSERT_EQ(reply_code(reply), "ok") << text(reply);
    auto locked = h.engine().lock();
    EXPECT_EQ(locked->community.ratings.at(kPlayed), 4);
    const auto& summary = locked->community_document->games.at(kPlayed);
    EXPECT_EQ(summary.distribution, (std::vector<std::uint64_t>{0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(summary.reviews, 4u);
    EXPECT_EQ(locked->community_document->games.size(), 2u);
    auto view = build_community_view(*locked);
    // The reply carries the same view that build_community_view makes from the updated state, so a
    // caller needs no second request to refresh.
    EXPECT_EQ(json::to_json_text(*json::get_json_field(*reply, "community")), json::to_json_text(view));
    // One vote of 3 and one of 4 give a count of 2 and an average of (3 + 4) / 2 = 3.5; the index
    // in the distribution is the score.
    EXPECT_EQ(json::to_json_text(*json::get_json_field(*json::get_json_field(view, "games"), kPlayed)),
              R"({"average":3.5,"count":2,"distribution":[0,0,0,1,1,0],"reviews":4})");
    // Reading the file back shows that the score reached the disk and not just the state in
    // memory.
    auto saved = store::read_community_state_file(h.live.config_dir() / "community.json");
    ASSERT_TRUE(saved.is_loaded());
    EXPECT_EQ(saved.value()->ratings.at(kPlayed), 4);
    EXPECT_EQ(h.live.events.events().back().first, 6u);
}

// The score counts as accepted once the status is a success; the summary is a bonus. An empty
// body, a text that is not JSON, a distribution of two numbers instead of six and a missing
// summary all leave the old summary with its 9 reviews in place, while the score goes from 1 to 2.
TEST(SetGameRating, AnUnusableSummaryStillStoresTheScore) {
    for (const char* body : {"", "pas du json", R"({"summary":{"distribution":[1,2]}})", R"({"ok":true})"}) {
        auto state = played_state();
        state.community_document = document(true, true);
        state.community_document->games[kPlayed] = {std::nullopt, 9};
        state.community.ratings[kPlayed] = 1;
        ActionHarness h(std::move(state));
        h.client->push_status(204, body);

        ASSERT_EQ(reply_code(set_game_rating(h.engine(), kPlayed, 2)), "ok") << body;

        auto locked = h.engine().lock();
        EXPECT_EQ(locked->community.ratings.at(kPlayed), 2) << body;
        EXPECT_EQ(locked->community_document->games.at(kPlayed).reviews, 9u) << body;
        EXPECT_EQ(h.community_events(), 1u) << body;
    }
}

TEST(SetGameRating, TakingBackRemovesTheScoreAndARefusalChangesNothing) {
    auto state = played_state();
    state.community.ratings[kPlayed] = 3;
    ActionHarness h(std::move(state));
    // Answers are used in the order they are queued: the first call meets the 429, the second the
    // 200.
    h.client->push_status(429, "");
    h.client->push_status(200, "");

    auto refused = set_game_rating(h.engine(), kPlayed, std::nullopt);
    EXPECT_EQ(text(refused), R"({"ok":false,"error":{"code":"rate_limited","message":"","fields":{}}})");
    // The lock is a temporary that ends with this statement, so the state is free again before the
    // next call.
    EXPECT_EQ(h.engine().lock()->community.ratings.count(kPlayed), 1u);
    EXPECT_EQ(h.community_events(), 0u);

    ASSERT_EQ(reply_code(set_game_rating(h.engine(), kPlayed, std::nullopt)), "ok");
    EXPECT_EQ(h.engine().lock()->community.ratings.count(kPlayed), 0u);
}

}  // namespace
}  // namespace korvendil::engine_community
