/*
 * Feeds JSON texts to the community document parser and checks which parts it keeps, drops or
 * refuses. A parsed document goes into an engine state, and the view builder turns that state plus
 * an environment lookup into the JSON that is compared. Most results are compared as exact JSON
 * text, so member order, nulls and number formatting are part of what is pinned. Invalid optional
 * parts mostly cost only themselves, while a wrong schema or a missing "enabled" costs the whole
 * document.
 */
#include "engine_community/community_document.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "engine_community/community_view.hpp"
#include "json/json.hpp"

namespace korvendil::engine_community {
namespace {

using json::JsonValue;

// Goes through the serializer so that one text comparison covers average, count, distribution and
// reviews together, including which of them are null.
std::string game_json(const engine::GameRatings& ratings) { return json::to_json_text(game_ratings_json(ratings)); }

// "enabled" has to be present, but null is enough. The schema has to be the number 1, so the text
// "1" fails. In the last row the byte C3 starts a two-byte UTF-8 sequence that the closing quote
// cuts short, and this refuses the whole document even though "x" is a member nobody asks for.
TEST(CommunityDocument, NeedsSchemaOneAndEnabled) {
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {R"({"schema":1,"enabled":{}})", true},
        {R"({"schema":1,"enabled":null})", true},
        {R"({"schema":1,"games":{"a":{"reviews":1}},"generated_at":"2026-12-01T06:00:00Z"})", false},
        {R"({"schema":"1","enabled":{}})", false},
        {R"({"schema":2,"enabled":{}})", false},
        {R"([1])", false},
        {"{\"schema\":1,\"enabled\":{},\"x\":\"\xc3\"}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_community_document(c.text).has_value(), c.accepted) << c.text;
}

// With an empty "enabled", each feature comes out false and the optional parts come out null or
// empty, but "available" is true because a document is there.
TEST(CommunityDocument, MinimalDocumentHasEverythingOff) {
    auto document = parse_community_document(R"({"schema":1,"enabled":{}})");
    ASSERT_TRUE(document);
    engine::EngineState state;
    state.community_document = std::move(*document);
    // The lookup answers nullopt for each name, so the device does not depend on the machine that
    // runs the test.
    EXPECT_EQ(json::to_json_text(build_community_view(state, [](const char*) { return std::nullopt; })),
              R"({"available":true,"enabled":{"ratings":false,"reviews":false,"feedback":false,"creators":false},)"
              R"("generated_at":null,"games":{},"rankings":null,"mine":{"ratings":{},"reviews":{},"reported":[],)"
              R"("played":[],"nickname":null},"device":"linux"})");
}

// The text "yes" and the number 1 count as off, and neither makes the document fail.
TEST(CommunityDocument, FlagsAreTrueOnlyForTheBooleanTrue) {
    auto document = parse_community_document(
        R"({"schema":1,"enabled":{"ratings":"yes","reviews":true,"feedback":1,"creators":true},)"
        R"("generated_at":"2026-13-01T06:00:00Z"})");
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->enabled.ratings);
    EXPECT_TRUE(document->enabled.reviews);
    EXPECT_FALSE(document->enabled.feedback);
    EXPECT_TRUE(document->enabled.creators);
    // Month 13 is not a valid time, so the text is emptied and the document is still accepted.
    EXPECT_EQ(document->generated_at, "");
}

// The average weighs each position by its votes: [0,0,0,0,7,1] gives (7*4 + 1*5) / 8 = 4.125,
// shown as 4.13. A distribution needs six whole numbers from 0 to 1000000000. When it is bad, a
// valid review count still stands alone; with neither part valid there is no rating at all.
TEST(GameRatings, TakesTheValidPartsAndAverageRoundsHalvesUp) {
    struct Case {
        const char* value;
        const char* expected;  // "none" when refused
    } cases[] = {
        {R"({"distribution":[0,0,0,1,1,0]})", R"({"average":3.5,"count":2,"distribution":[0,0,0,1,1,0],"reviews":null})"},
        {R"({"distribution":[0,1,0,0,0,2]})", R"({"average":3.67,"count":3,"distribution":[0,1,0,0,0,2],"reviews":null})"},
        {R"({"distribution":[0,0,0,0,7,1]})", R"({"average":4.13,"count":8,"distribution":[0,0,0,0,7,1],"reviews":null})"},
        {R"({"distribution":[0,0,0,0,0,0],"reviews":0})", R"({"average":null,"count":0,"distribution":[0,0,0,0,0,0],"reviews":0})"},
        {R"({"distribution":[0,0,0,1,1]})", "none"},
        {R"({"distribution":[0,0,0,1,1],"reviews":3})", R"({"average":null,"count":0,"distribution":null,"reviews":3})"},
        {R"({"distribution":[0,0,0,1,1,1000000001],"reviews":3})", R"({"average":null,"count":0,"distribution":null,"reviews":3})"},
        {R"({"distribution":[0,0,0,1,1,-1]})", "none"},
        {R"({"distribution":[0,0,0,1,1,1.0]})", "none"},
        {R"({"reviews":1000000001})", "none"},
        {R"({"distribution":[1000000000,1000000000,1000000000,1000000000,1000000000,1000000000]})",
         R"({"average":2.5,"count":6000000000,"distribution":[1000000000,1000000000,1000000000,1000000000,1000000000,1000000000],"reviews":null})"},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced unchecked, so each row must be well-formed JSON; only
        // its content may be wrong. The row with six times 1000000000 needs a count of 6000000000,
        // which does not fit in 32 bits.
        auto ratings = parse_game_ratings(*json::parse_json(c.value));
        EXPECT_EQ(ratings ? game_json(*ratings) : "none", c.expected) << c.value;
    }
}

// The limit follows the order of the text, so of g0 to g5999 exactly g0 to g4999 remain and the
// document is not refused for being too long.
TEST(CommunityDocument, LooksAtTheFirstFiveThousandGames) {
    std::string games;
    for (int n = 0; n < 6000; ++n) games += fmt::format("{}\"g{}\":{{\"reviews\":1}}", n ? "," : "", n);
    // Doubled braces are fmt escapes for single ones; the innermost pair is the placeholder for
    // the game list.
    auto document = parse_community_document(fmt::format(R"({{"schema":1,"enabled":{{}},"games":{{{}}}}})", games));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->games.size(), 5000u);
    EXPECT_TRUE(document->games.contains("g4999"));
    EXPECT_FALSE(document->games.contains("g5000"));

    // Three of four entries drop out singly: "Bad" has a capital, "con" is a reserved device name
    // on Windows, and "x" has neither a distribution nor a review count.
    document = parse_community_document(
        R"({"schema":1,"enabled":{},"games":{"Bad":{"reviews":1},"con":{"reviews":1},"ok":{"reviews":1},"x":{}}})");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->games.size(), 1u);
    EXPECT_TRUE(document->games.contains("ok"));
}

// The same rankings text is parsed twice, with ratings off and on, so the flag alone decides
// whether rankings exist.
TEST(CommunityDocument, RankingsOnlyWithRatingsOn) {
    const char* rankings =
        R"("rankings":{"top_rated":["a","b","a",3,"B"],"popular":"a","method":{"prior_weight":1000,"prior_mean":3,"favorites_min_votes":1001}})";
    auto off = parse_community_document(fmt::format(R"({{"schema":1,"enabled":{{"ratings":false}},{}}})", rankings));
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->rankings);

    auto on = parse_community_document(fmt::format(R"({{"schema":1,"enabled":{{"ratings":true}},{}}})", rankings));
    ASSERT_TRUE(on && on->rankings);
    // The repeated "a", the number 3 and the capital "B" leave top_rated, and "popular" is empty
    // because it was not a list. Lists that were not given still appear as empty. A vote minimum
    // of 1001 is above the limit of 1000 and becomes null.
    EXPECT_EQ(json::to_json_text(*on->rankings),
              R"({"top_rated":["a","b"],"most_rated":[],"favorites":[],"new_top_rated":[],"popular":[],)"
              R"("most_played":[],"method":{"prior_weight":1000,"prior_mean":3.0,"favorites_min_votes":null}})");

    // Rankings of the wrong type count as absent; the document itself stays usable.
    auto not_object = parse_community_document(R"({"schema":1,"enabled":{"ratings":true},"rankings":[]})");
    ASSERT_TRUE(not_object);
    EXPECT_FALSE(not_object->rankings);
}

// Each method member is judged alone, and a bad one becomes null. The mean may be fractional and
// may reach 5, while the weight must be a whole number: 2.0 is refused although its value is in
// range. A null method still gives an object with three null members.
TEST(CommunityDocument, RankingMethodBounds) {
    struct Case {
        const char* method;
        const char* expected;
    } cases[] = {
        {R"({"prior_mean":5.5})", R"({"prior_weight":null,"prior_mean":null,"favorites_min_votes":null})"},
        {R"({"prior_mean":5,"prior_weight":1001})", R"({"prior_weight":null,"prior_mean":5.0,"favorites_min_votes":null})"},
        {R"({"prior_mean":-0.5,"prior_weight":-1})", R"({"prior_weight":null,"prior_mean":null,"favorites_min_votes":null})"},
        {R"({"prior_mean":2.75,"favorites_min_votes":0,"prior_weight":2.0})",
         R"({"prior_weight":null,"prior_mean":2.75,"favorites_min_votes":0})"},
        {R"(null)", R"({"prior_weight":null,"prior_mean":null,"favorites_min_votes":null})"},
    };
    for (const auto& c : cases) {
        auto document = parse_community_document(
            fmt::format(R"({{"schema":1,"enabled":{{"ratings":true}},"rankings":{{"method":{}}}}})", c.method));
        ASSERT_TRUE(document && document->rankings) << c.method;
        EXPECT_EQ(json::to_json_text(*json::get_json_field(*document->rankings, "method")), c.expected) << c.method;
    }
}

// The limit counts the ids kept, not the elements read.
TEST(CommunityDocument, RankingListsKeepFiveHundredDistinctIds) {
    std::string ids;
    // Each round adds an id, a number and the same id again, so 600 rounds make 1800 elements.
    // Stopping after 500 elements would end at g166 instead of g499.
    for (int n = 0; n < 600; ++n) ids += fmt::format("\"g{}\",7,\"g{}\",", n, n);
    // Removes the last comma, which JSON does not allow before the closing bracket.
    ids.pop_back();
    auto document = parse_community_document(
        fmt::format(R"({{"schema":1,"enabled":{{"ratings":true}},"rankings":{{"most_played":[{}]}}}})", ids));
    ASSERT_TRUE(document && document->rankings);
    const auto& list = *json::get_json_field(*document->rankings, "most_played")->as_array();
    ASSERT_EQ(list.size(), 500u);
    EXPECT_EQ(*list.back().as_string(), "g499");
}

// A non-empty display variable is enough. If it is empty, the desktop name decides: it must equal
// "gamescope" as a whole, in either case, so "gamescope:KDE" does not count. A display value that
// is not valid UTF-8 is treated as if it were not set.
TEST(CommunityView, DeviceFollowsGamescope) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        std::string_view device;
    } cases[] = {
        {{}, "linux"},
        {{{"GAMESCOPE_WAYLAND_DISPLAY", "gamescope-0"}}, "steamdeck"},
        {{{"GAMESCOPE_WAYLAND_DISPLAY", ""}, {"XDG_CURRENT_DESKTOP", "GameScope"}}, "steamdeck"},
        {{{"GAMESCOPE_WAYLAND_DISPLAY", ""}}, "linux"},
        {{{"XDG_CURRENT_DESKTOP", "gamescope:KDE"}}, "linux"},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}}, "linux"},
        {{{"GAMESCOPE_WAYLAND_DISPLAY", "\xff"}}, "linux"},
    };
    for (const auto& c : cases) {
        // Keeps an unset variable (nullopt) apart from an empty one, since the rows test both. The
        // lambda refers to the current row and must not outlive this round.
        EnvLookup env = [&](const char* name) -> std::optional<std::string> {
            auto found = c.env.find(name);
            if (found == c.env.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(detect_device(env), c.device) << c.env.size();
    }
}

// The played list starts with the recorded games in their recorded order, then adds library games
// that have a last played time. "alpha" is in both and appears once; "gamma" has no time and is
// left out. Ratings come out sorted by id, while reported ids keep their order 9, 3.
TEST(CommunityView, MineListsPlayedGamesOnceAndTheUsersOwnRecords) {
    engine::EngineState state;
    state.community.played = {"zeta", "alpha"};
    state.community.ratings = {{"beta", 4}, {"alpha", 5}};
    state.community.reviews = {{"alpha", {12, "2026-11-02T10:00:00Z"}}};
    state.community.reported = {9, 3};
    state.community.nickname = "Brume";
    for (const char* id : {"alpha", "beta", "gamma"}) {
        store::InstalledGame game;
        game.game_id = id;
        // Wrapping the id in a string_view compares the characters; two plain char pointers would
        // compare addresses.
        if (std::string_view(id) != "gamma") game.last_played_at = "2026-11-01T10:00:00Z";
        state.library.games.emplace(id, game);
    }
    JsonValue view = build_community_view(state, [](const char*) { return std::nullopt; });
    EXPECT_EQ(json::to_json_text(*json::get_json_field(view, "mine")),
              R"({"ratings":{"alpha":5,"beta":4},"reviews":{"alpha":{"id":12,"at":"2026-11-02T10:00:00Z"}},)"
              R"("reported":[9,3],"played":["zeta","alpha","beta"],"nickname":"Brume"})");
    // No document was put in the state, so the view is not available, yet the user's own records
    // above are still shown.
    EXPECT_EQ(json::get_json_bool(view, "available"), false);
    EXPECT_TRUE(json::get_json_field(view, "generated_at")->is_null());
}

}  // namespace
}  // namespace korvendil::engine_community
