// Catalogue passes against the real test service: entity tags and 304, the
// cached copy, refused documents, failures and their texts, the online flag
// and its events, the tester token, and the loop's waits.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "catalog_fixture.hpp"
#include "engine/catalog/catalog_cache.hpp"
#include "engine/catalog/catalog_sync_loop.hpp"
#include "engine/catalog/diagnostics.hpp"
#include "engine/game_view.hpp"
#include "fsutil/atomic_write.hpp"
#include "log/log.hpp"
#include "net/event_sink.hpp"
#include "store/state_file.hpp"

namespace korvendil::catalog_test {
namespace {

using engine::sync_catalog;
using test_service::CatalogGame;
using test_service::FaultRule;

// Both games are listed without a release, and their order matters: tests read "lanterne" at index
// 0 of "games" and "brume" at index 1. Only the first title can be changed, which lets a test tell
// from the catalogue held by the engine which of two published documents it received.
std::string two_games(const std::string& origin, const std::string& title = "Lanterne") {
    return test_service::catalog_document(origin, {CatalogGame{.game_id = "lanterne", .title = title},
                                                   CatalogGame{.game_id = "brume", .title = "Brume"}});
}

// The cached copy as its entity tag's file text, a line feed and the body as
// stored, or "" when there is none.
std::string cached_copy(const Harness& harness) {
    auto body = store::read_state_bytes(harness.cache_file());
    auto tag = store::read_state_bytes(harness.cache_file().parent_path() / engine::kCatalogTagFileName);
    // Both files must be there. A body without its tag file gives "", which can never equal a
    // copy_of result, since that holds at least the line feed.
    return body && tag ? *tag + "\n" + *body : "";
}

// Builds the text cached_copy should return. A document served without a tag still has a tag file,
// holding {"etag": null}, so std::nullopt is written as JSON null and the key is not left out.
std::string copy_of(const std::optional<std::string>& etag, const std::string& body) {
    const auto tag = json::make_json_object({{"etag", etag ? json::make_json_string(*etag) : json::json_null()}});
    return fsutil::json_state_text(tag) + "\n" + body;
}

class CatalogPass : public CatalogServiceTest {};

TEST_F(CatalogPass, AcceptedDocumentIsCachedAnnouncedThenNotModified) {
    const std::string body = two_games(origin());
    publish(body, "\"cat-1\"");
    auto harness = this->harness();
    ASSERT_TRUE(sync_catalog(*harness->engine, parts()));

    EXPECT_EQ(cached_copy(*harness), copy_of("\"cat-1\"", body));
    auto events = catalog_events(*harness);
    // An assertion that stops the test, because events[0] and events[1] are read below and need
    // both entries to exist.
    ASSERT_EQ(event_numbers(*harness), (std::vector<unsigned>{net::kEventNetStatus, net::kEventCatalogUpdated}));
    EXPECT_EQ(json::get_json_bool(events[0].second, "online"), true);
    {
        // The braces end the hold on the engine's state before the second pass is started further
        // down.
        auto state = harness->engine->lock();
        EXPECT_EQ(state->catalog_etag, "\"cat-1\"");
        EXPECT_EQ(state->catalog_source, "server");
        EXPECT_FALSE(state->last_error);
        ASSERT_TRUE(state->last_sync_at);
        // The event and the state must show the same time, so a pass may not read the clock once
        // for each.
        EXPECT_EQ(json::get_json_str(events[0].second, "last_sync_at"), *state->last_sync_at);
        // "catalog-updated" carries the document, the net status and every displayed game's view.
        const auto& payload = events[1].second;
        EXPECT_TRUE(json::json_values_equal(*json::get_json_field(payload, "catalog"),
                                            engine::catalog_document_value(*state->catalog)));
        EXPECT_TRUE(json::json_values_equal(*json::get_json_field(payload, "net"), engine::net_status_json(*state)));
        const auto& games = *json::get_json_field(payload, "games")->as_array();
        ASSERT_EQ(games.size(), 2u);
        EXPECT_TRUE(json::json_values_equal(games[1], engine::build_game_view(*state, "brume")));
    }
    // News and community follow the good pass, in that order.
    EXPECT_EQ(requested_paths(), (std::vector<std::string>{kCatalogRoute, "/api/v1/news", "/api/v1/community"}));

    // Unchanged: 304 to the stored tag, the same document, and no event while online.
    ASSERT_TRUE(sync_catalog(*harness->engine, parts()));
    // The service's record was not cleared between the two passes, so index 0 is the first pass
    // and index 1 the second.
    auto requests = requests_to(kCatalogRoute);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api/v1/catalog?v=2");
    EXPECT_FALSE(requests[0].header("If-None-Match"));
    EXPECT_EQ(requests[1].header("If-None-Match"), "\"cat-1\"");
    // The event log keeps growing through the test: 2 is the pair sent by the first pass, with
    // nothing added by the second.
    EXPECT_EQ(catalog_events(*harness).size(), 2u);
    EXPECT_EQ(cached_copy(*harness), copy_of("\"cat-1\"", body));
    // A 304 brings no body, so these two games can only come from the catalogue the engine already
    // held.
    EXPECT_EQ(harness->engine->lock()->catalog->game_ids.size(), 2u);
}

TEST_F(CatalogPass, OnlineChangesAreAnnouncedOncePerChange) {
    publish(two_games(origin()), "\"cat-2\"");
    auto harness = this->harness();
    // All steps run on one engine, so the events a row expects depend on the row before it. The
    // second 503 expects none because the engine is already offline, while the 304 after it
    // expects both events, because it brings the engine back online although the document has not
    // changed.
    struct Step {
        std::optional<int> status;  // a fault status, or the document (200 then 304)
        // Serves twice: as the expected result of the pass and as the expected online flag after
        // it.
        bool succeeds;
        std::vector<unsigned> events;
    } steps[] = {
        {std::nullopt, true, {net::kEventNetStatus, net::kEventCatalogUpdated}},
        {503, false, {net::kEventNetStatus}},
        {503, false, {}},
        {std::nullopt, true, {net::kEventNetStatus, net::kEventCatalogUpdated}},  // 304 back online
        {std::nullopt, true, {}},                                                 // 304 while online
    };
    // Number of events already matched by earlier steps. Step 0 sends two, so step 1 compares from
    // index 2 and finds one; seen becomes 3, and step 2 must find nothing from index 3 on.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // A rule stays in force until it is cleared, so without this the step after a 503 would
        // fail as well.
        service().clear_rules();
        if (steps[i].status) service().set_rule(kCatalogRoute, FaultRule{.status = steps[i].status});
        EXPECT_EQ(sync_catalog(*harness->engine, parts()), steps[i].succeeds) << "step " << i;
        auto numbers = event_numbers(*harness);
        EXPECT_EQ(std::vector<unsigned>(numbers.begin() + static_cast<std::ptrdiff_t>(seen), numbers.end()),
                  steps[i].events)
            << "step " << i;
        seen = numbers.size();
        EXPECT_EQ(harness->engine->lock()->online, steps[i].succeeds) << "step " << i;
    }
    service().clear_rules();
    // The status going offline keeps the time of the last good pass.
    auto events = catalog_events(*harness);
    // Step 0 sent events 0 and 1, so index 2 is the status sent by the first 503.
    EXPECT_EQ(json::get_json_bool(events[2].second, "online"), false);
    EXPECT_EQ(json::get_json_str(events[2].second, "last_sync_at"),
              json::get_json_str(events[0].second, "last_sync_at"));
}

TEST_F(CatalogPass, FailuresKeepTheLastValidCatalogueAndItsCopy) {
    const std::string body = two_games(origin());
    publish(body, "\"cat-3\"");
    auto harness = this->harness();
    ASSERT_TRUE(sync_catalog(*harness->engine, parts()));
    // Taken after the one good pass. No case below succeeds, so this text stays the reference for
    // all of them, like the tag "cat-3".
    const std::string copy = cached_copy(*harness);

    const std::string refused_message = "catalogue reçu invalide (dernier catalogue valide conservé)";
    // The cases share one engine, and each ends in a failed pass. The oversized body is a single
    // byte above kCatalogBodyLimit, and the time-out stalls for 3000 ms, twice the 1500 ms that
    // the harness allows a request.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // A complete answer that cannot be used is logged as a warning; a transfer that did not
        // finish, because of its size or a time-out, is logged as information.
        log::LogLevel level;
        std::string logged;
        ErrorKind kind;
        std::string message;  // of last_error; empty: only its kind is checked
    } cases[] = {
        {"schema 2", [] { publish(R"({"schema":2,"games":[]})", "\"x1\""); }, log::LogLevel::warning,
         "catalogue reçu invalide : version en cache conservée", ErrorKind::server, refused_message},
        {"not UTF-8", [] { publish("{\"schema\":1,\"generated_at\":\"\xff\"}", "\"x2\""); }, log::LogLevel::warning,
         "catalogue reçu invalide : version en cache conservée", ErrorKind::server, refused_message},
        {"not JSON", [] { publish("{\"schema\":1,", "\"x3\""); }, log::LogLevel::warning,
         "catalogue reçu invalide : version en cache conservée", ErrorKind::server, refused_message},
        {"status 503", [] { service().set_rule(kCatalogRoute, FaultRule{.status = 503}); }, log::LogLevel::warning,
         "catalogue : réponse 503", ErrorKind::server, "réponse HTTP 503 du serveur"},
        {"over 16 MiB",
         [] { service().add_generated_file(test_service::kCatalogDocumentFile, engine::kCatalogBodyLimit + 1, "\"x4\""); },
         log::LogLevel::info, "catalogue injoignable : server : réponse trop volumineuse", ErrorKind::server,
         "réponse trop volumineuse"},
        {"time-out", [] { service().set_rule(kCatalogRoute, FaultRule{.stall_before_head_ms = 3000}); },
         log::LogLevel::info, "catalogue injoignable : network", ErrorKind::network, ""},
    };
    for (const auto& c : cases) {
        service().clear_rules();
        // Drops the requests of the pass before. Otherwise the news and community requests of the
        // first, good pass would still be listed in the last check of this loop.
        service().clear_requests();
        c.arrange();
        log::LogCapture capture;
        EXPECT_FALSE(sync_catalog(*harness->engine, parts())) << c.name;
        EXPECT_TRUE(capture.contains(c.level, c.logged)) << c.name;
        EXPECT_EQ(cached_copy(*harness), copy) << c.name;
        auto state = harness->engine->lock();
        EXPECT_FALSE(state->online) << c.name;
        EXPECT_EQ(state->catalog_etag, "\"cat-3\"") << c.name;
        EXPECT_EQ(state->catalog->game_ids.size(), 2u) << c.name;
        ASSERT_TRUE(state->last_error) << c.name;
        EXPECT_EQ(state->last_error->kind, c.kind) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(state->last_error->message, c.message) << c.name;
        }
        // No news or community pass after a failed one.
        EXPECT_EQ(requested_paths(), std::vector<std::string>{kCatalogRoute}) << c.name;
    }
    service().clear_rules();
}

TEST_F(CatalogPass, TagsTheServiceDidNotSendOrThatBreakTheHeaderRuleAreNotSent) {
    const std::string body = two_games(origin());
    // An empty tag makes the service send none. The cached copy then records null and the engine
    // keeps no tag, so a later request has nothing to put in If-None-Match.
    publish(body, "");
    auto harness = this->harness();
    ASSERT_TRUE(sync_catalog(*harness->engine, parts()));
    EXPECT_EQ(cached_copy(*harness), copy_of(std::nullopt, body));
    EXPECT_FALSE(harness->engine->lock()->catalog_etag);

    // Tags as start-up reads them back from the cached copy.
    struct Case {
        // Put straight into the engine's state. The rows show the rule: a tab inside the tag is
        // allowed, but other control characters, DEL and bytes above it are not. The \x01 literal
        // is split in two because a hex escape takes every hex digit that follows, so "\x01b"
        // would be the single byte 0x1b.
        std::string stored;
        std::optional<std::string> sent;
    } cases[] = {
        {"\"cat-4\"", "\"cat-4\""},
        {"W/\"a\tb\"", "W/\"a\tb\""},
        {"\"a\x01" "b\"", std::nullopt},
        {"\"a\r\nX-Injecte: 1\"", std::nullopt},
        {"\"\xc3\xa9t\xc3\xa9\"", std::nullopt},
        {"\"del\x7f\"", std::nullopt},
    };
    for (const auto& c : cases) {
        service().clear_requests();
        // Set again for every case, since a good pass replaces the stored tag with what the
        // service sent. The temporary from lock() ends with this statement, so the state is not
        // held while the pass runs.
        harness->engine->lock()->catalog_etag = c.stored;
        EXPECT_TRUE(sync_catalog(*harness->engine, parts()));
        auto requests = requests_to(kCatalogRoute);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("If-None-Match"), c.sent);
        // Concerns the row with a line break: had that tag been sent unchecked, the text after CR
        // LF would have arrived as a header of its own.
        EXPECT_FALSE(requests[0].header("X-Injecte"));
    }
}

TEST_F(CatalogPass, TheTestAudienceAndTokenReachOnlyTheCatalogueRequest) {
    // The last part has 43 characters. The second case adds one more, and the whole "access"
    // parameter then disappears from the request while "audience=test" stays.
    const std::string token = "kvta.20261226." + std::string(43, 'Q');
    publish(two_games(origin(), "Publique"), "\"pub\"");
    service().add_file(test_service::kTestCatalogDocumentFile, two_games(origin(), "Essai"), "\"essai\"");
    // The audience is compared exactly: "Test" gets the public catalogue. Without the test
    // audience even a well-formed token is left out of the target.
    struct Case {
        engine::CatalogEnvironment environment;
        std::string target;
        std::string title;
    } cases[] = {
        {{"test", token}, "/api/v1/catalog?v=2&audience=test&access=" + token, "Essai"},
        {{"test", token + "x"}, "/api/v1/catalog?v=2&audience=test", "Essai"},
        {{"Test", token}, "/api/v1/catalog?v=2", "Publique"},
        {{std::nullopt, token}, "/api/v1/catalog?v=2", "Publique"},
    };
    for (const auto& c : cases) {
        service().clear_requests();
        // A new engine for each case holds neither a tag nor a catalogue, so the title read below
        // must come from the document served to this very request.
        auto harness = this->harness();
        ASSERT_TRUE(sync_catalog(*harness->engine, parts(c.environment))) << c.target;
        auto requests = requests_to(kCatalogRoute);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, c.target);
        auto state = harness->engine->lock();
        // Kept in a named value because "game" refers to a part of it and must not outlive it.
        const json::JsonValue document = engine::read_catalog_document(*state->catalog);
        const auto& game = (*json::get_json_field(document, "games")->as_array())[0];
        EXPECT_EQ(json::get_json_str(*json::get_json_field(game, "title"), "fr"), c.title) << c.target;
        // The token goes with no other request of the pass.
        for (const auto& request : service().requests()) {
            // The catalogue request is the one place where the token belongs, as the first case
            // shows.
            if (request.path == kCatalogRoute) continue;
            EXPECT_EQ(request.target.find(token), std::string::npos) << request.target;
        }
    }
}

TEST_F(CatalogPass, TheTesterTokenNeverReachesALogAnErrorTheDiagnosticsOrAnEvent) {
    // Also 43 characters in the last part, here with "-" and "_". URL encoding leaves these
    // letters and signs unchanged, so a plain search finds the token in a quoted address too.
    const std::string token = "kvta.77." + std::string(40, 'S') + "e-_";
    const engine::CatalogEnvironment environment{"test", token};
    service().add_file(test_service::kTestCatalogDocumentFile, two_games(origin()), "\"essai\"");
    // Each case makes the pass fail in another way, since failures are what produce log lines and
    // error texts. The redirect repeats the token in its Location, so a message quoting that
    // address would show it.
    struct Case {
        const char* name;
        std::string base;  // the service, or an address where nothing listens
        std::optional<FaultRule> rule;
    } cases[] = {
        {"connection refused", "https://127.0.0.1:1", std::nullopt},
        {"time-out", origin(), FaultRule{.stall_before_head_ms = 3000}},
        {"cut body", origin(), FaultRule{.cut_after = 10}},
        {"redirect away", origin(), FaultRule{.location = "https://127.0.0.2:1/x?access=" + token}},
        {"status 503", origin(), FaultRule{.status = 503}},
    };
    for (const auto& c : cases) {
        service().clear_rules();
        if (c.rule) service().set_rule(kCatalogRoute, *c.rule);
        // A new engine for each case, so the error, the diagnostics and the events checked below
        // come from this failure alone.
        auto harness = this->harness({}, c.base);
        log::LogCapture capture;
        EXPECT_FALSE(sync_catalog(*harness->engine, parts(environment))) << c.name;
        // With no record at all, the loop below would pass without having checked anything.
        ASSERT_FALSE(capture.records().empty()) << c.name;
        for (const auto& record : capture.records())
            EXPECT_EQ(record.message.find(token), std::string::npos) << c.name << ": " << record.message;
        std::string error_text;
        {
            // Copying the message out lets the hold on the state end before diagnostics_json is
            // given the engine.
            auto state = harness->engine->lock();
            ASSERT_TRUE(state->last_error) << c.name;
            error_text = state->last_error->message;
        }
        EXPECT_EQ(error_text.find(token), std::string::npos) << c.name << ": " << error_text;
        EXPECT_EQ(json::to_json_text(engine::diagnostics_json(*harness->engine)).find(token), std::string::npos)
            << c.name;
        // Reads the whole log and not catalog_events, so events of the other passes would be
        // searched as well.
        for (const auto& [number, payload] : harness->events.events())
            EXPECT_EQ(json::to_json_text(payload).find(token), std::string::npos) << c.name;
    }
    service().clear_rules();
}

TEST_F(CatalogPass, TheLoopWaitsThirtyMinutesAfterAGoodPassAndBacksOffAfterFailures) {
    publish(two_games(origin()), "\"cat-5\"");
    auto harness = this->harness();
    // 200, 304, then the service fails twice, then it answers again.
    harness->waiter->on_wait([&] {
        // The count includes the wait now starting. At the second wait the service begins to fail,
        // so passes three and four get a 500; at the fourth wait it recovers, so pass five
        // succeeds.
        const auto waits = harness->waiter->waits().size();
        if (waits == 2) service().set_rule(kCatalogRoute, FaultRule{.status = 500});
        if (waits == 4) service().clear_rules();
        // Ends the loop, which runs on the test's own thread: without this the call below would
        // not return.
        if (waits == 5) harness->engine->lock()->shutdown = true;
    });
    engine::catalog_sync_loop(*harness->engine, parts());
    service().clear_rules();

    std::vector<std::chrono::milliseconds> waits;
    for (const auto& wait : harness->waiter->waits()) waits.push_back(wait.timeout);
    using std::chrono::seconds;
    // The first failure waits 30 seconds and the second twice that; the good pass that follows
    // returns to 1800 at once.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{seconds(1800), seconds(1800), seconds(30), seconds(60),
                                                             seconds(1800)}));
    // By pass: the first sends two events, the 304 none, the first failure one, the second failure
    // none, and the recovery two.
    EXPECT_EQ(event_numbers(*harness),
              (std::vector<unsigned>{net::kEventNetStatus, net::kEventCatalogUpdated, net::kEventNetStatus,
                                     net::kEventNetStatus, net::kEventCatalogUpdated}));
    // Passes one, two and five are good. The 304 counts too: news is asked for after it as after a
    // new document.
    EXPECT_EQ(requests_to("/api/v1/news").size(), 3u);
}

}  // namespace
}  // namespace korvendil::catalog_test
