// Ratings, reviews, reports and reviews pages against the real test service.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <thread>

#include "community/service_fixture.hpp"
#include "engine_community/ratings.hpp"
#include "engine_community/review_reports.hpp"
#include "engine_community/reviews.hpp"
#include "engine_community/reviews_cache.hpp"
#include "engine_community/reviews_page_fetch.hpp"
#include "log/log.hpp"
#include "store/reviews_cache.hpp"

namespace korvendil::online_testing {
namespace {

using json::JsonValue;
namespace ec = engine_community;

// Drives ratings, reviews, withdrawals, reports and reviews pages through the engine and compares
// three sides: the requests the service recorded, the reply given to the page, and the engine's
// own community state and events. Scripted replies and fault rules set the service's answer before
// an operation runs. The table from operations() lets the refusal and network tests put the same
// answers to each action. The later tests follow the reviews cache: what is stored, when it stands
// in for the service, and how parallel fetches share its file.
constexpr const char* kGame = "lumen-drift";
constexpr const char* kKey = "k2NfQ0lS3sXbQm1r8yVh2cJ9pWq4tZ7uA5eD6gH0iKo";

// A player who played and rated the game, published a review of it and
// already holds a community key.
engine::EngineState player_state() {
    engine::EngineState state;
    state.community.key = kKey;
    state.community.played.push_back(kGame);
    // Differs from the scores the tests send (4 in operations(), 0 in the exact-body test), so a
    // rating that changes, or wrongly changes, can be seen.
    state.community.ratings[kGame] = 3;
    state.community.reviews[kGame] = {41, "2026-12-01T10:00:00Z"};
    store::InstalledGame game;
    game.game_id = kGame;
    // Comes back as "game_version" in the rating bodies.
    game.version = "1.4.2";
    game.last_played_at = "2026-12-01T09:00:00Z";
    state.library.games.emplace(kGame, game);
    return state;
}

std::string text(const Result<JsonValue>& reply) {
    return reply ? json::to_json_text(*reply) : "error: " + reply.error().message;
}

// Reduces a reply to one word: "error" if the call itself failed, "ok" if the reply says so,
// otherwise the code inside its error. `{"ok":false,"error":{"code":"network"}}` gives "network".
// A reply that is not ok must have error.code, because both lookups are dereferenced unchecked.
std::string code_of(const Result<JsonValue>& reply) {
    if (!reply) return "error";
    if (json::get_json_bool(*reply, "ok") == true) return "ok";
    return std::string(*json::get_json_str(*json::get_json_field(*reply, "error"), "code"));
}

std::size_t community_events(const live_testing::LiveHarness& h) {
    std::size_t count = 0;
    // The literal has to match the number the engine sends for this event. With a wrong one the
    // count would be 0, and the tests that expect 0 would pass without checking anything; the test
    // that expects five events would fail.
    for (const auto& event : h.events.events()) count += event.first == 6 ? 1 : 0;
    return count;
}

// Returns a reference, so pass a reply that outlives its use, not a temporary.
const JsonValue& mine(const JsonValue& reply) {
    return *json::get_json_field(*json::get_json_field(reply, "community"), "mine");
}

// One operation, the path it talks to, and what it sends.
struct Operation {
    // Appears in failure messages and also tells "review" from "reviews page 2", which share one
    // path.
    const char* name;
    std::string path;
    std::function<Result<JsonValue>(engine::Engine&)> run;
};

// Paths are given without a query, as script and set_rule take them, even for the operation that
// asks for page 2.
std::vector<Operation> operations() {
    const std::string game = fmt::format("/api/v1/community/games/{}", kGame);
    return {
        {"rating", game + "/rating", [](engine::Engine& e) { return ec::set_game_rating(e, kGame, 4); }},
        {"review", game + "/reviews",
         [](engine::Engine& e) {
             return ec::submit_review(
                 e, kGame, json::parse_json(R"({"nickname":"Maëlle","body":"Un très beau voyage."})").value());
         }},
        {"withdraw", game + "/reviews/withdraw", [](engine::Engine& e) { return ec::withdraw_review(e, kGame, false); }},
        {"report", "/api/v1/community/reviews/42/report",
         [](engine::Engine& e) { return ec::report_review(e, 42, "spam", std::nullopt); }},
        {"reviews page 2", game + "/reviews", [](engine::Engine& e) { return ec::get_reviews(e, kGame, 2); }},
    };
}

TEST_F(ServiceTest, EachActionSendsItsExactBodyWithTheKey) {
    // Answers both rating requests of this test, the one that sets a score and the one that
    // removes it. One vote for 2 and three for 4 give the count of 4 and the average (2 + 12) / 4
    // = 3.5 checked at the end.
    script(fmt::format("/api/v1/community/games/{}/rating", kGame), 200,
           R"({"summary":{"distribution":[0,0,1,0,3,0],"reviews":2}})");
    script(fmt::format("/api/v1/community/games/{}/reviews", kGame), 201, R"({"id":9001})");
    auto h = harness(player_state());
    auto& engine = *h->engine;
    // Put into the state directly: a sync pass would add a request of its own to the five counted
    // below.
    engine.lock()->community_document = engine::CommunityDocument{{true, true, true, true}, {}, {}, "", {}};

    // Zero is a real score and is sent as 0, while a removed rating is sent as null. This call
    // must come before the review, whose body carries the stored rating: "rating":0 there shows
    // that it replaced the 3 from player_state.
    ASSERT_EQ(code_of(ec::set_game_rating(engine, kGame, 0)), "ok");
    // The line break is given as \r\n and must be sent as \n. The experience fields are given in
    // another order than the one in which they are sent.
    ASSERT_EQ(code_of(ec::submit_review(engine, kGame,
                                        json::parse_json(R"({"language":"en","nickname":"Maëlle","body":"Great fun\r\n)"
                                                         R"(all along.","experience":{"playtime":"lt1h",)"
                                                         R"("platform":"steamdeck","controller":false}})")
                                            .value())),
              "ok");
    // The spaces around the details must be gone from the sent body.
    ASSERT_EQ(code_of(ec::report_review(engine, 77, "other", "  Hors sujet ")), "ok");
    // With true, the rating is removed along with the review, which makes this one call send two
    // requests.
    auto withdrawn = ec::withdraw_review(engine, kGame, true);
    ASSERT_EQ(code_of(withdrawn), "ok") << text(withdrawn);

    auto requests = service().requests();
    // Four calls make five requests. The check also keeps the loop below within the five entries
    // of `expected`, which follow the order of the calls.
    ASSERT_EQ(requests.size(), 5u);
    struct Expected {
        std::string target;
        std::string body;
    } expected[] = {
        {"/api/v1/community/games/lumen-drift/rating",
         R"({"score":0,"played":true,"platform":"linux","game_version":"1.4.2"})"},
        {"/api/v1/community/games/lumen-drift/reviews",
         R"({"nickname":"Maëlle","body":"Great fun\nall along.","rating":0,)"
         R"("experience":{"platform":"steamdeck","playtime":"lt1h","controller":false},"language":"en"})"},
        {"/api/v1/community/reviews/77/report", R"({"reason":"other","details":"Hors sujet"})"},
        {"/api/v1/community/games/lumen-drift/reviews/withdraw", "{}"},
        {"/api/v1/community/games/lumen-drift/rating",
         R"({"score":null,"played":true,"platform":"linux","game_version":"1.4.2"})"},
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, expected[i].target) << i;
        EXPECT_EQ(requests[i].body, expected[i].body) << i;
        EXPECT_EQ(requests[i].header("X-Korvendil-Community"), kKey) << i;
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json") << i;
    }
    // The withdrawal empties ratings and reviews but keeps the reported review, the played game
    // and the nickname used for the review.
    EXPECT_EQ(json::to_json_text(mine(*withdrawn)),
              R"({"ratings":{},"reviews":{},"reported":[77],"played":["lumen-drift"],"nickname":"Maëlle"})");
    auto games = json::get_json_field(*json::get_json_field(*withdrawn, "community"), "games");
    EXPECT_EQ(json::to_json_text(*games),
              R"({"lumen-drift":{"average":3.5,"count":4,"distribution":[0,0,1,0,3,0],"reviews":2}})");
    // Rating, review, report, withdrawal with its rating removal.
    EXPECT_EQ(community_events(*h), 5u);
}

TEST_F(ServiceTest, EveryRefusalFormReachesThePageAndChangesNothing) {
    // A known code in the body is translated, as community_blocked becomes "blocked". The code
    // "new" is not known, so its 422 gives "invalid", with the message kept and the unknown field
    // "x" dropped. Without a readable error the status decides: 404 gives "not_found", 413
    // "invalid", and 403 or 500 "server".
    struct Refusal {
        int status;
        std::string body;
        std::string reply;  // the failed reply's error
    } refusals[] = {
        {422, R"({"error":{"code":"review_exists"}})", R"({"code":"review_exists","message":"","fields":{}})"},
        {422, R"({"error":{"code":"new","message":"Trop long","details":{"fields":{"body":"2000 au plus","x":"y"}}}})",
         R"({"code":"invalid","message":"Trop long","fields":{"body":"2000 au plus"}})"},
        {403, R"({"error":{"code":"community_blocked"}})", R"({"code":"blocked","message":"","fields":{}})"},
        {403, R"({"error":{"code":"community_disabled"}})", R"({"code":"disabled","message":"","fields":{}})"},
        {409, R"({"error":{"code":"play_first"}})", R"({"code":"play_first","message":"","fields":{}})"},
        {403, "", R"({"code":"server","message":"","fields":{}})"},
        {500, "<h1>Erreur</h1>", R"({"code":"server","message":"","fields":{}})"},
        {404, "", R"({"code":"not_found","message":"","fields":{}})"},
        {429, R"({"error":{"code":"slow_down"}})", R"({"code":"rate_limited","message":"","fields":{}})"},
        {413, "", R"({"code":"invalid","message":"","fields":{}})"},
    };
    for (const auto& operation : operations()) {
        for (const auto& refusal : refusals) {
            // Two operations share the /reviews path, so replies scripted for an earlier pair must
            // not remain.
            service().clear_replies();
            script(operation.path, refusal.status, refusal.body);
            // Each pair of operation and refusal gets a new engine, so the state saved next is
            // that of player_state and no earlier pair can have altered it.
            auto h = harness(player_state());
            // This is a copy, so it still holds the old values when the state is compared after
            // the operation.
            auto before = h->engine->lock()->community;

            auto reply = operation.run(*h->engine);

            // A refusal is a reply with "ok":false, not a failed call, so the page always has a
            // code to show.
            ASSERT_TRUE(reply) << operation.name;
            EXPECT_EQ(json::to_json_text(*reply), R"({"ok":false,"error":)" + refusal.reply + "}")
                << operation.name << " " << refusal.status << " " << refusal.body;
            EXPECT_EQ(h->engine->lock()->community, before) << operation.name;
            EXPECT_EQ(community_events(*h), 0u) << operation.name;
        }
    }
}

TEST_F(ServiceTest, NoUsableAnswerIsANetworkFailure) {
    // One byte more than 64 KiB.
    std::string too_long(65537, ' ');
    for (const auto& operation : operations()) {
        service().clear_replies();
        // Without this, the stall set for "review" would still be in place when "reviews page 2"
        // scripts its oversize answer on the same path.
        service().clear_rules();
        // Reviews pages have their own size limit. The path alone cannot tell them from a
        // submitted review, hence the check on the name.
        const bool page = operation.path.ends_with("/reviews") && std::string(operation.name) != "review";
        script(operation.path, 200, page ? std::string(ec::kReviewsPageLimit + 1, ' ') : too_long);
        auto h = harness(player_state());
        // The body is all spaces and would not parse either, but an unreadable page is reported as
        // "server". For the page operation, "network" therefore shows that the size stopped it.
        EXPECT_EQ(code_of(operation.run(*h->engine)), "network") << operation.name << " oversize";

        test_service::FaultRule slow;
        slow.stall_before_head_ms = 4000;
        service().set_rule(operation.path, slow);
        EXPECT_EQ(code_of(operation.run(*h->engine)), "network") << operation.name << " time-out";
        EXPECT_EQ(community_events(*h), 0u) << operation.name;
    }
    service().clear_rules();
}

// The cache tests compare the stored body with this text byte for byte, so it is kept as text and
// not rebuilt from a parsed value.
const std::string kValidPage =
    R"({"reviews":[{"id":5,"nickname":"Inès","body":"Court mais beau.","published_at":"2026-10-01T12:00:00Z"}],)"
    R"("page":1,"pages":1,"total":1})";

TEST_F(ServiceTest, ReviewsPagesFromTheServiceAndFromTheCache) {
    auto h = harness();
    const std::string path = fmt::format("/api/v1/community/games/{}/reviews", kGame);

    // Nothing is scripted yet, so the service answers with its demo reviews.
    auto demo = ec::get_reviews(*h->engine, kGame, 3);
    ASSERT_EQ(code_of(demo), "ok") << text(demo);
    EXPECT_EQ(json::to_json_text(*json::get_json_field(*demo, "page")),
              R"({"reviews":[{"id":301,"nickname":"Maëlle","rating":5,"body":"Une traversée douce et surprenante, )"
              R"(à jouer d'une traite.","language":"fr","experience":{"platform":"linux","playtime":"1to5h",)"
              R"("controller":true},"published_at":"2026-11-02T18:30:00Z","reply":{"as":"creator",)"
              R"("author":"Atelier Brume","body":"Merci pour ce retour !","at":"2026-11-03T09:00:00Z"}}],)"
              R"("total":3,"page":3,"pages":3})");
    EXPECT_EQ(service().requests().back().target, path + "?page=3");
    // Page 3 was fetched successfully and still left no cache file. The first page, fetched next,
    // does.
    EXPECT_FALSE(std::filesystem::exists(ec::reviews_cache_path(*h->engine)));

    script(path, 200, kValidPage);
    // Asking without a page number gets the first page: the offline request for page 1 below finds
    // this copy.
    ASSERT_EQ(code_of(ec::get_reviews(*h->engine, kGame, std::nullopt)), "ok");
    auto cached = store::read_reviews_cache_file(ec::reviews_cache_path(*h->engine));
    ASSERT_TRUE(cached.is_loaded());
    ASSERT_EQ(cached.value()->pages.size(), 1u);
    EXPECT_EQ(cached.value()->pages[0].body, kValidPage);
    // This time must come back unchanged as "cached_at" when the copy is used.
    const std::string fetched_at = cached.value()->pages[0].at;

    test_service::FaultRule cut;
    cut.cut_after = 0;
    service().set_rule(path, cut);
    log::LogCapture capture;
    // With the service cut off, page 1 comes from the cache, while page 2 has no copy and must
    // report the network failure.
    auto offline = ec::get_reviews(*h->engine, kGame, 1);
    auto offline_second = ec::get_reviews(*h->engine, kGame, 2);
    service().clear_rules();

    // Without this check the loop would pass on an empty capture.
    ASSERT_FALSE(capture.records().empty());
    // The record names the game and the kind of failure, but must contain neither the page number
    // nor the path of the request.
    for (const auto& record : capture.records()) {
        EXPECT_TRUE(record.message.starts_with("avis injoignables (lumen-drift) : network : ")) << record.message;
        EXPECT_EQ(record.message.find("page="), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find("/api/v1"), std::string::npos) << record.message;
    }

    ASSERT_EQ(code_of(offline), "ok") << text(offline);
    EXPECT_EQ(json::to_json_text(*json::get_json_field(*offline, "cached_at")), "\"" + fetched_at + "\"");
    // A total of 1 identifies the scripted page; the demo page had 3.
    EXPECT_EQ(*json::get_json_uint(*json::get_json_field(*offline, "page"), "total"), 1u);
    EXPECT_EQ(code_of(offline_second), "network");
    EXPECT_EQ(community_events(*h), 0u);
}

TEST_F(ServiceTest, AReviewsPageIsCachedUpToItsLimit) {
    auto h = harness();
    const std::string path = fmt::format("/api/v1/community/games/{}/reviews", kGame);
    // Spaces after the JSON keep it valid while bringing it to exactly the limit, so size is the
    // one thing that separates this body from the next, which is a byte longer.
    std::string largest = kValidPage + std::string(ec::kReviewsPageLimit - kValidPage.size(), ' ');

    script(path, 200, largest);
    ASSERT_EQ(code_of(ec::get_reviews(*h->engine, kGame, 1)), "ok");
    script(path, 200, largest + " ");
    auto over = ec::get_reviews(*h->engine, kGame, 1);

    // The larger one is no answer: the page of the first comes back from the cache.
    ASSERT_EQ(code_of(over), "ok");
    // A page straight from the service would also give "ok"; the cache time shows where this one
    // came from.
    EXPECT_FALSE(json::get_json_field(*over, "cached_at")->is_null());
    auto cached = store::read_reviews_cache_file(ec::reviews_cache_path(*h->engine));
    ASSERT_TRUE(cached.is_loaded());
    ASSERT_EQ(cached.value()->pages.size(), 1u);
    // The stored copy is still the body at the limit, trailing spaces included.
    EXPECT_EQ(cached.value()->pages[0].body, largest);
}

TEST_F(ServiceTest, ReviewsPageStatusesOtherThanAPage) {
    const std::string path = fmt::format("/api/v1/community/games/{}/reviews", kGame);
    // The three 200 answers fail on their content: no reviews list, no JSON, and a byte that is
    // not UTF-8. The others are settled by their status, and 204 and 304 count as server failures
    // because they bring no page.
    struct Case {
        int status;
        std::string body;
        std::string code;
    } cases[] = {
        {404, "introuvable", "not_found"},
        {304, "", "server"},
        {204, "", "server"},
        {200, R"({"page":1})", "server"},
        {200, "pas du json", "server"},
        {200, "{\"reviews\":[],\"x\":\"\xff\"}", "server"},
        {429, "", "rate_limited"},
    };
    for (const auto& c : cases) {
        script(path, c.status, c.body);
        // A new harness for each case, so no page from an earlier one can be in its cache.
        auto h = harness();
        log::LogCapture capture;

        EXPECT_EQ(code_of(ec::get_reviews(*h->engine, kGame, 1)), c.code) << c.status << " " << c.body;
        EXPECT_FALSE(std::filesystem::exists(ec::reviews_cache_path(*h->engine)));
        // The warning about an invalid page belongs to the 200 answers alone; other statuses must
        // not log it.
        EXPECT_EQ(capture.contains(log::LogLevel::warning, "avis reçus invalides (lumen-drift)"), c.status == 200)
            << c.body;
    }
}

// Six threads each add a first page to the same cache file. If two of them read the file and then
// wrote it back over each other, a page would be lost and the list of kept games would come out
// short.
TEST_F(ServiceTest, ConcurrentFirstPagesAllLandInTheCache) {
    auto h = harness();
    std::vector<std::string> games;
    for (int n = 0; n < 6; ++n) games.push_back(fmt::format("jeu-{}", n));
    std::vector<std::thread> fetches;
    // Sized before the threads start, so that each one writes its own element and the vector never
    // moves.
    std::vector<std::string> codes(games.size());
    // The index is captured by value because the loop changes it while earlier threads are still
    // running.
    for (std::size_t i = 0; i < games.size(); ++i)
        fetches.emplace_back([&, i] { codes[i] = code_of(ec::get_reviews(*h->engine, games[i], 1)); });
    // The threads write to `codes` and use the engine, so they must be finished before either is
    // examined.
    for (auto& fetch : fetches) fetch.join();

    auto cached = store::read_reviews_cache_file(ec::reviews_cache_path(*h->engine));
    ASSERT_TRUE(cached.is_loaded());
    std::vector<std::string> kept;
    for (const auto& page : cached.value()->pages) kept.push_back(page.game_id);
    // Pages are stored in whatever order the threads finish. `games` is already sorted because its
    // numbers have one digit; from ten games on, "jeu-10" would sort before "jeu-2" and `games`
    // would need sorting too.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, games);
    for (const auto& code : codes) EXPECT_EQ(code, "ok");
}

}  // namespace
}  // namespace korvendil::online_testing
