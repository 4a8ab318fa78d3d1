// The catalogue request's address, the sync loop's timing and the views of the
// displayed games. The passes themselves run against the real test service in
// tests/catalog.
#include "engine/catalog/catalog_sync.hpp"

#include <array>
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "engine/catalog/catalog_sync_loop.hpp"
#include "engine/catalog/diagnostics.hpp"
#include "log/log.hpp"
#include "engine_live/live_fixture.hpp"

namespace korvendil::engine {
namespace {

using namespace std::chrono_literals;

// The last part of a token is 43 characters long. kToken reaches that with the 4 of "Ab-_", which
// cover the allowed kinds besides digits, and 39 nines.
const std::string kSecret(43, 'x');
const std::string kToken = "kvta.20261226.Ab-_" + std::string(39, '9');

TEST(CatalogPath, SendsTheTesterTokenOnlyWithTheTestAudienceAndItsShape) {
    // The path grows in two steps. An audience of exactly "test" adds the audience, and only then
    // a token of the right shape is added: "kvta", 1 to 12 digits, then 43 letters, digits, "-" or
    // "_". A token of another shape is left out and the request still goes. The bad characters are
    // tried at the full 43 bytes, so length cannot be what refuses them: for instance 42 letters
    // and "=", or 41 and a two-byte "é".
    struct Case {
        std::optional<std::string> audience;
        std::optional<std::string> access;
        std::string path;
    } cases[] = {
        {std::nullopt, std::nullopt, "/api/v1/catalog?v=2"},
        {"Test", std::nullopt, "/api/v1/catalog?v=2"},
        {"test ", std::nullopt, "/api/v1/catalog?v=2"},
        {"", std::nullopt, "/api/v1/catalog?v=2"},
        {"\xfftest", std::nullopt, "/api/v1/catalog?v=2"},
        {std::nullopt, kToken, "/api/v1/catalog?v=2"},  // a good token alone is not sent
        {"test", std::nullopt, "/api/v1/catalog?v=2&audience=test"},
        {"test", kToken, "/api/v1/catalog?v=2&audience=test&access=" + kToken},
        {"test", "kvta.1." + kSecret, "/api/v1/catalog?v=2&audience=test&access=kvta.1." + kSecret},
        {"test", "kvta.123456789012." + kSecret, "/api/v1/catalog?v=2&audience=test&access=kvta.123456789012." + kSecret},
        {"test", "kvta.." + kSecret, "/api/v1/catalog?v=2&audience=test"},
        {"test", "kvta.1234567890123." + kSecret, "/api/v1/catalog?v=2&audience=test"},
        {"test", "kvta.1." + kSecret.substr(1), "/api/v1/catalog?v=2&audience=test"},
        {"test", "kvta.1." + kSecret + "x", "/api/v1/catalog?v=2&audience=test"},
        {"test", "kvta.1." + kSecret + ".x", "/api/v1/catalog?v=2&audience=test"},
        {"test", "kvta.1.2." + kSecret.substr(2), "/api/v1/catalog?v=2&audience=test"},
        {"test", "kvtb.1." + kSecret, "/api/v1/catalog?v=2&audience=test"},
        {"test", "kvt.1." + kSecret, "/api/v1/catalog?v=2&audience=test"},
        {"test", "kvta.1a." + kSecret, "/api/v1/catalog?v=2&audience=test"},
        {"test", "kvta.1." + kSecret.substr(1) + "=", "/api/v1/catalog?v=2&audience=test"},
        {"test", "kvta.1." + kSecret.substr(2) + "\xc3\xa9", "/api/v1/catalog?v=2&audience=test"},
        {"test", "", "/api/v1/catalog?v=2&audience=test"},
    };
    for (const auto& c : cases) {
        CatalogEnvironment environment{c.audience, c.access};
        EXPECT_EQ(catalog_path(environment), c.path) << c.audience.value_or("<none>") << " " << c.access.value_or("<none>");
    }
}

// Whatever text the transport's failure carries, the engine keeps and logs
// it without the tester token.
TEST(SyncCatalog, KeepsTheTesterTokenOutOfItsOwnTexts) {
    auto client = std::make_shared<live_testing::ScriptedClient>();
    live_testing::LiveHarness harness{client};
    const std::string address = "https://service.test/api/v1/catalog?v=2&audience=test&access=" + kToken;
    // The two failures carry the token in different ways: inside the full address here, then bare
    // and twice in one message, so replacing the first match alone would not do.
    client->push(fail(ErrorKind::network, "requête : échec vers " + address));
    client->push(fail(ErrorKind::network, "jeton refusé " + kToken + " (" + kToken + ")"));
    CatalogSyncParts parts;
    parts.environment = {"test", kToken};
    // One pass for each scripted failure, each with its own log capture.
    for (int pass = 0; pass < 2; ++pass) {
        log::LogCapture capture;
        EXPECT_FALSE(sync_catalog(*harness.engine, parts));
        // The request itself does carry the token, which shows that it was in use and not simply
        // absent from the texts below.
        ASSERT_EQ(client->calls().back().url, address);
        // Without a record the loop below would check nothing and still pass.
        ASSERT_FALSE(capture.records().empty());
        for (const auto& record : capture.records()) EXPECT_EQ(record.message.find(kToken), std::string::npos) << record.message;
        // Copied into a string because the lock is released at the end of the statement.
        std::string kept = harness.engine->lock()->last_error->message;
        EXPECT_EQ(kept.find(kToken), std::string::npos) << kept;
        EXPECT_EQ(json::to_json_text(diagnostics_json(*harness.engine)).find(kToken), std::string::npos);
    }
    // Each occurrence becomes "…" and the words around it stay, so the message is still of use.
    EXPECT_EQ(harness.engine->lock()->last_error->message, "jeton refusé … (…)");
}

// A loop over the scripted transport, stopped after `waits` sleeps.
struct LoopRun {
    // Has to be set before run(), which calls the loop on the test's own thread and returns only
    // once shutdown is seen.
    explicit LoopRun(std::size_t waits) { harness.shutdown_after_waits(waits); }

    void run() {
        CatalogSyncParts parts;
        parts.sync_news = [this](Engine&) { followers.push_back("news"); };
        parts.sync_community = [this](Engine&) { followers.push_back("community"); };
        catalog_sync_loop(*harness.engine, parts);
    }
    // The timeouts the loop asked for, not time that went by.
    std::vector<std::chrono::milliseconds> timeouts() const {
        std::vector<std::chrono::milliseconds> found;
        for (const auto& wait : harness.waiter->waits()) found.push_back(wait.timeout);
        return found;
    }

    // Must stay above harness: members are initialised in declaration order, and the harness takes
    // this client.
    std::shared_ptr<live_testing::ScriptedClient> client = std::make_shared<live_testing::ScriptedClient>();
    live_testing::LiveHarness harness{client};
    std::vector<std::string> followers;
};

Result<net::HttpResponse> unreachable() { return fail(ErrorKind::network, "requête : délai dépassé"); }
// A 304 without a body counts as a good pass: the catalogue in hand is still current.
net::HttpResponse not_modified() { return {304, std::nullopt, {}}; }

TEST(CatalogSyncLoop, BacksOffAfterFailuresAndResetsAfterASuccess) {
    LoopRun loop(9);
    for (int i = 0; i < 6; ++i) loop.client->push(unreachable());
    loop.client->push(not_modified());
    // An answer with status 503 is a failure like an unreachable service, although the transport
    // itself worked.
    loop.client->push(net::HttpResponse{503, std::nullopt, "indisponible"});
    loop.client->push(unreachable());
    loop.run();

    // The first six failures wait 30, 60, 120, then 300 seconds, where the delay stops growing.
    // The 304 sets the long wait of 1800 and clears the count, so the 503 starts again at 30 and
    // the next failure waits 60.
    EXPECT_EQ(loop.timeouts(), (std::vector<std::chrono::milliseconds>{30s, 60s, 120s, 300s, 300s, 300s, 1800s, 30s, 60s}));
    EXPECT_EQ(loop.client->calls().size(), 9u);
    EXPECT_EQ(loop.client->calls().front().url, "https://service.test/api/v1/catalog?v=2");
    // News and community follow the one good pass, in that order, and no failed one.
    EXPECT_EQ(loop.followers, (std::vector<std::string>{"news", "community"}));
}

TEST(CatalogSyncLoop, WakesDuringAPassEndTheNextWaitOnceOnly) {
    LoopRun loop(2);
    // The callback runs while the request is under way, before the loop starts to wait, so these
    // wakes must be remembered and not lost.
    loop.client->push(not_modified(), [&] {
        // Two requests during one pass are one flag: one extra pass, not two.
        request_catalog_sync(*loop.harness.engine);
        request_catalog_sync(*loop.harness.engine);
    });
    loop.client->push(not_modified());
    loop.run();

    auto waits = loop.harness.waiter->waits();
    ASSERT_EQ(waits.size(), 2u);
    // The first wait finds the flag already set and ends at once. It also uses the flag up, so the
    // second wait is not woken.
    EXPECT_TRUE(waits[0].woken);
    EXPECT_FALSE(waits[1].woken);
    EXPECT_EQ(waits[1].timeout, 1800s);
    EXPECT_EQ(loop.client->calls().size(), 2u);
}

TEST(CatalogSyncLoop, ShutdownIsReadAtTheTopOfEachTurn) {
    LoopRun loop(100);
    // The guard is a temporary, so the lock is free again before the loop starts.
    loop.harness.engine->lock()->shutdown = true;
    loop.run();
    EXPECT_TRUE(loop.client->calls().empty());

    // A shutdown that comes during a pass lets that pass end, news and
    // community included, and stops the loop after its wait.
    LoopRun during(100);
    // Takes the engine's lock from inside the request, which works only because the loop does not
    // hold that lock while it talks to the service.
    during.client->push(not_modified(), [&] { during.harness.engine->lock()->shutdown = true; });
    during.run();
    EXPECT_EQ(during.client->calls().size(), 1u);
    EXPECT_EQ(during.followers, (std::vector<std::string>{"news", "community"}));
    // The bound of 100 waits is far off, so it is the flag that ended the loop.
    EXPECT_EQ(during.harness.waiter->waits().size(), 1u);
}

// Real waiting on the condition variable, telling the test when the first
// wait has begun.
class AnnouncingWaiter final : public Waiter {
public:
    bool wait_until_set(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
        // exchange lets only the first wait through; setting the promise a second time would throw
        // std::future_error.
        if (!announced_.exchange(true)) waiting.set_value();
        // The predicate is tested before waiting and after each wake, so a flag set earlier ends
        // the wait at once and a spurious wake does not.
        return cv.wait_for(lock, timeout, ready);
    }
    void sleep_for(std::chrono::milliseconds) override {}

    std::promise<void> waiting;

private:
    std::atomic<bool> announced_{false};
};

TEST(CatalogSyncLoop, ARequestCutsALongWaitShortAndAWakeEndsTheThread) {
    auto client = std::make_shared<live_testing::ScriptedClient>();
    auto waiter = std::make_shared<AnnouncingWaiter>();
    // Taken before the thread starts, since it is the test's only means of knowing that the first
    // wait was reached.
    auto began = waiter->waiting.get_future();
    std::promise<void> second_pass;
    client->push(not_modified());
    // This callback refers to a local of the test, so the loop's thread has to be joined before
    // the test ends.
    client->push(not_modified(), [&] { second_pass.set_value(); });
    EngineTime time = EngineTime::system();
    time.waiter = waiter;
    live_testing::LiveHarness harness{client};
    // A second engine, because the harness has its own waiter. The harness only lends its
    // configuration; the client is shared, so the calls of this engine are counted there.
    auto engine = std::make_shared<Engine>(harness.engine->config, EngineState{},
                                           EngineServices{.client = client, .events = {}, .time = time, .telemetry = nullptr},
                                           false);
    // The shared pointer is captured by value, so the thread keeps the engine alive by itself.
    std::thread loop([engine] { catalog_sync_loop(*engine, CatalogSyncParts{}); });

    ASSERT_EQ(began.wait_for(20s), std::future_status::ready);  // in the wait of 1800 s
    request_catalog_sync(*engine);
    // The wait under way is 1800 s long, so a second pass within 20 s can only come from the
    // request.
    EXPECT_EQ(second_pass.get_future().wait_for(20s), std::future_status::ready);
    // What the exit handler does: the flag under the engine lock, then a wake.
    engine->lock()->shutdown = true;
    // The order matters: the flag is set first so that the woken loop finds it at the top of its
    // turn. Woken before that, it could start a third pass.
    request_catalog_sync(*engine);
    loop.join();
    // Still two calls: the wake that ended the loop did not cause another pass.
    EXPECT_EQ(client->calls().size(), 2u);
}

// A catalogue beside a library, a queue, a finished task, a process and
// revocations on both sides: the views made from a snapshot, without the lock,
// are the state's own views, game by game, in the displayed order.
TEST(DisplayedGames, ViewsFromASnapshotAreTheStateViewsInOrder) {
    auto task = [](std::string game_id, std::string phase) {
        return TaskRecord{.game_id = std::move(game_id), .release_id = "01HZX3V8Q2K7M9N4P6R8S0T2VW",
                          .version = "1.0.0", .kind = "install", .phase = std::move(phase),
                          .created_at = "2024-01-01T00:00:00Z", .updated_at = "2024-01-01T00:00:01Z"};
    };
    auto installed = [](std::string game_id, std::uint64_t revision) {
        return store::InstalledGame{.game_id = game_id, .release_id = "R", .version = "1.0.0", .revision = revision,
                                    .install_dir = "/lib/Games/" + game_id};
    };
    Catalog catalog;
    // Not in alphabetical order, so a view that sorted the listed games would be caught.
    catalog.game_ids = {"phare", "lanterne", "abime", "brume", "ancre", "dune"};
    for (const auto& game_id : catalog.game_ids) catalog.revoked[game_id] = {};
    // "brume" is left out, so it is listed without a release.
    for (auto [game_id, revision] :
         {std::pair{"phare", 2u}, {"lanterne", 3u}, {"abime", 4u}, {"ancre", 1u}, {"dune", 5u}})
        catalog.releases[game_id] = CatalogRelease{.game_id = game_id, .revision = revision};
    // The catalogue revokes the one revision offered for "ancre", while for "abime" the library's
    // record does the same with revision 4. Either side is enough to make the game unavailable.
    // "dune" has only revision 3 revoked and offers 5, so it stays installable.
    catalog.revoked["ancre"] = {1};

    EngineState state;
    state.catalog = std::make_shared<const Catalog>(std::move(catalog));
    // "lanterne" is installed at 2 with 3 on offer, which makes an update. "zephyr" and "ancien"
    // are installed but not listed, and are given here out of id order.
    for (auto [game_id, revision] : {std::pair{"lanterne", 2u}, {"zephyr", 1u}, {"ancien", 1u}})
        state.library.games.emplace(game_id, installed(game_id, revision));
    state.library.security["abime"].revoked = {4};
    state.library.security["dune"].revoked = {3};
    // operator[] creates the record: a game with an empty record must look the same in both views.
    state.library.security["phare"];
    state.finished.emplace("phare", task("phare", "failed"));
    state.tasks.push_back(task("brume", "downloading"));
    state.running["zephyr"] = RunningGame{.pid = 42};

    const std::vector<std::string> ids = displayed_game_ids(state);
    // Listed games come first in the catalogue's order, then the installed ones it does not list,
    // by id. An ASSERT, since the loops below index by these positions.
    ASSERT_EQ(ids,
              (std::vector<std::string>{"phare", "lanterne", "abime", "brume", "ancre", "dune", "ancien", "zephyr"}));
    const GameViewSnapshot snapshot = read_game_views(state);
    EXPECT_EQ(displayed_game_ids(snapshot), (std::vector<std::string_view>(ids.begin(), ids.end())));
    const json::JsonValue::Array views = displayed_game_views(snapshot);
    ASSERT_EQ(views.size(), ids.size());
    // Runs parallel to ids: entry i is the state expected of ids[i], so the two lists change
    // together.
    const char* states[] = {"failed", "update_available", "unavailable", "downloading",
                            "unavailable", "not_installed", "installed", "running"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Comparing the JSON text covers every field of the view, not just the state checked next.
        EXPECT_EQ(json::to_json_text(views[i]), json::to_json_text(build_game_view(state, ids[i]))) << ids[i];
        EXPECT_EQ(json::get_json_str(views[i], "state"), states[i]) << ids[i];
    }

    // Without a catalogue only the installed games show, in game-id order.
    state.catalog.reset();
    // The snapshot is a temporary that ends with this statement, so the views must own their text
    // and not point into it.
    const json::JsonValue::Array alone = displayed_game_views(read_game_views(state));
    ASSERT_EQ(alone.size(), 3u);
    for (std::size_t i = 0; i < alone.size(); ++i) {
        const std::string game_id(*json::get_json_str(alone[i], "game_id"));
        EXPECT_EQ(game_id, (std::array<const char*, 3>{"ancien", "lanterne", "zephyr"}[i]));
        EXPECT_EQ(json::to_json_text(alone[i]), json::to_json_text(build_game_view(state, game_id))) << game_id;
    }
}

}  // namespace
}  // namespace korvendil::engine
