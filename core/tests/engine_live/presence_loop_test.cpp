/*
 * Drives the presence loop through scripted answers and a waiter that returns at once, then checks
 * the requests, the lengths of the waits, the events and the key file. Each pass sends a heartbeat
 * with the installation key or, with statistics off, an anonymous read, and then waits. Most tests
 * run the loop on their own thread, so the answers and a wait hook that sets shutdown must be in
 * place before the call. Answers are used in order, and a request beyond the script gets a network
 * error. A few tests call send_presence for a single pass, and one starts the real thread.
 */
#include "engine_live/presence.hpp"

#include <cerrno>
#include <future>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine_live/live_fixture.hpp"
#include "log/log.hpp"
#include "store/load_rule.hpp"
#include "store/presence_state.hpp"

namespace korvendil::engine_live {
namespace {

using live_testing::LiveHarness;
using live_testing::ScriptedClient;
using namespace std::chrono_literals;

const std::string kKey(43, 'P');
constexpr const char* kPresenceUrl = "https://service.test/api/v1/presence";

// Doubled braces are how fmt writes a literal brace. The interval goes in as given, even outside
// the accepted range, so the callers can test the bounds.
std::string reply(std::uint64_t interval, bool presence) {
    return fmt::format(R"({{"schema":1,"interval":{},"counters":{{"online":5,"playing":1,"games":{{}}}},)"
                       R"("presence":{},"chat":true,"profiles":false}})",
                       interval, presence);
}

// Leaving out the key with statistics on makes the first heartbeat create one.
engine::EngineState state_with(bool usage_stats, std::optional<std::string> key = std::nullopt) {
    engine::EngineState state;
    state.settings.usage_stats = usage_stats;
    state.presence_key = std::move(key);
    return state;
}

std::vector<std::chrono::milliseconds> timeouts(const LiveHarness& harness) {
    std::vector<std::chrono::milliseconds> out;
    for (const auto& wait : harness.waiter->waits()) out.push_back(wait.timeout);
    return out;
}

std::optional<std::string> header(const ScriptedClient::Call& call, std::string_view name) {
    for (const auto& h : call.headers)
        if (h.name == name) return h.value;
    return std::nullopt;
}

// Empty means that the file loaded without a key. A file that fails to load gives the same value
// but has already failed the test through the expectation.
std::optional<std::string> key_on_disk(const LiveHarness& harness) {
    auto read = store::read_presence_file(harness.config_dir() / "presence.json");
    EXPECT_TRUE(read.is_loaded());
    return read.is_loaded() ? *read.value() : std::nullopt;
}

// The interval is held between 15 and 300, and the wait then has a floor of 120 s when the
// launcher isn't counted as present, or 60 s for an anonymous read. So 5 gives 15 s when present
// and 120 s when absent, while 200 is above the floor and stays.
TEST(PresenceLoop, NextPassFollowsTheIntervalWithinItsBounds) {
    struct Case {
        bool usage_stats;
        std::uint64_t interval;
        bool presence;
        std::chrono::milliseconds next;
    } cases[] = {
        {true, 5, false, 120s},    // shown as 15, but an absent launcher waits at least 120 s
        {true, 5, true, 15s},
        {true, 1000, true, 300s},
        {true, 200, false, 200s},
        {false, 30, false, 60s},   // anonymous passes come at most once a minute
        {false, 90, true, 90s},
    };
    for (const auto& c : cases) {
        auto client = std::make_shared<ScriptedClient>();
        client->push_status(200, reply(c.interval, c.presence));
        LiveHarness harness(client, state_with(c.usage_stats, kKey));
        // One pass is enough. The closing message that follows in the present cases has no
        // scripted answer and gets a network error, which the checks below don't depend on.
        harness.shutdown_after_waits(1);
        // A key kept with statistics off would first cause an offline message, which would use up
        // the only scripted answer and shift the GET to second place.
        if (!c.usage_stats) harness.engine->lock()->presence_key.reset();

        presence_loop(*harness.engine);

        EXPECT_EQ(timeouts(harness), std::vector{c.next}) << c.interval << " " << c.presence;
        // The published interval has only the 15 to 300 range applied, not the floors on the wait:
        // with 5 and no presence it is 15 although the loop waits 120 s.
        EXPECT_EQ(presence_value(*harness.engine).interval, std::clamp<std::uint64_t>(c.interval, 15, 300));
        EXPECT_EQ(client->calls().at(0).method, c.usage_stats ? "POST" : "GET");
    }
}

TEST(PresenceLoop, HeartbeatCarriesTheKeyAndTheSmallestRunningGame) {
    auto client = std::make_shared<ScriptedClient>();
    client->push_status(200, reply(60, true));
    auto state = state_with(true, kKey);
    // Added out of order, with "alpha" last, so the expected game can't come from insertion order.
    // "alpha" sorts before "alpha-2" because it is a prefix of it.
    state.running["zeta"] = {};
    state.running["alpha-2"] = {};
    state.running["alpha"] = {};
    LiveHarness harness(client, std::move(state), "https://service.test", true, "1.4.0-rc.1");
    harness.shutdown_after_waits(1);
    client->push_status(200, "{}");  // the closing message

    // The reader finds no variable, so the device is "linux" even when the tests themselves run
    // under gamescope.
    presence_loop(*harness.engine, {[](const char*) { return std::optional<std::string>(); }, {}});

    auto calls = client->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].url, kPresenceUrl);
    EXPECT_EQ(calls[0].headers.size(), 1u);
    EXPECT_EQ(header(calls[0], "X-Korvendil-Presence"), kKey);
    EXPECT_EQ(calls[0].body,
              R"({"state":"playing","game_id":"alpha","os":"linux","launcher_version":"1.4.0","test":true})");
    EXPECT_EQ(calls[1].body, R"({"state":"offline","test":true})");
    EXPECT_EQ(header(calls[1], "X-Korvendil-Presence"), kKey);
}

// The wake arrives while the request is under way, before the loop waits. It must be remembered,
// so that the first wait ends at once and a second heartbeat follows, and then be cleared, or the
// loop would spin without pausing.
TEST(PresenceLoop, AWakeDuringARequestGivesOneMoreHeartbeatAtOnce) {
    auto client = std::make_shared<ScriptedClient>();
    LiveHarness harness(client, state_with(true, kKey));
    // Pushed once the harness exists, because the callback refers to its engine when the request
    // runs.
    client->push_status(200, reply(60, false), [&] { engine::wake_presence(*harness.engine); });
    client->push_status(200, reply(60, false));
    harness.shutdown_after_waits(2);

    presence_loop(*harness.engine);

    auto waits = harness.waiter->waits();
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_TRUE(waits[0].woken);
    EXPECT_FALSE(waits[1].woken);
    EXPECT_EQ(waits[1].timeout, 120s);
    // Two heartbeats and no closing message: neither reply counted the launcher as present, so
    // there is nothing to close.
    EXPECT_EQ(client->calls().size(), 2u);
    EXPECT_FALSE(harness.engine->presence_wake.is_set());
}

TEST(PresenceLoop, RequestsRunWithoutTheEngineLock) {
    auto client = std::make_shared<ScriptedClient>();
    LiveHarness harness(client, state_with(true, kKey));
    bool lock_taken = false;
    client->push_status(200, reply(60, false), [&] {
        // The callback runs on the loop's own thread in the middle of the request, so a second
        // thread tries the lock. If the loop held it during network traffic, that thread could not
        // get in.
        auto other = std::async(std::launch::async, [&] { harness.engine->lock()->online = true; });
        lock_taken = other.wait_for(5s) == std::future_status::ready;
    });
    harness.shutdown_after_waits(1);

    presence_loop(*harness.engine);

    EXPECT_TRUE(lock_taken);
}

// Four passes give two events. The first reply is a change and the identical second is not; the
// 503 turns the value to unavailable, and the network error that follows leaves it there. Failed
// passes wait 60 s like the others.
TEST(PresenceLoop, OnlyChangesReachThePage) {
    auto client = std::make_shared<ScriptedClient>();
    client->push_status(200, reply(60, true));
    client->push_status(200, reply(60, true));
    client->push_status(503, "");
    client->push(fail(ErrorKind::network, "connexion : refusée"));
    LiveHarness harness(client, state_with(true, kKey));
    harness.shutdown_after_waits(4);
    client->push_status(200, "{}");

    presence_loop(*harness.engine);

    auto events = harness.events.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, net::kEventPresenceUpdated);
    EXPECT_EQ(*json::get_json_field(events[0].second, "available")->as_bool(), true);
    EXPECT_TRUE(json::json_values_equal(events[1].second,
                                        engine::presence_value_json(engine::unavailable_presence())));
    EXPECT_EQ(timeouts(harness), (std::vector<std::chrono::milliseconds>{60s, 60s, 60s, 60s}));
}

TEST(PresenceLoop, FirstHeartbeatMakesAndSavesTheKeyOnce) {
    auto client = std::make_shared<ScriptedClient>();
    client->push_status(200, reply(60, false));
    client->push_status(200, reply(60, false));
    LiveHarness harness(client, state_with(true));
    harness.shutdown_after_waits(2);
    // Has to exist before the loop runs, since the records of key creation are checked afterwards.
    log::LogCapture capture;

    presence_loop(*harness.engine);

    auto key = harness.engine->lock()->presence_key;
    // The key is tested for presence before it is dereferenced, and the assertion stops the test
    // because later checks use it too.
    ASSERT_TRUE(key && store::is_installation_key(*key));
    auto calls = client->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(header(calls[0], "X-Korvendil-Presence"), key);
    EXPECT_EQ(header(calls[1], "X-Korvendil-Presence"), key);
    EXPECT_EQ(key_on_disk(harness), key);
    struct stat info{};
    ASSERT_EQ(::stat((harness.config_dir() / "presence.json").c_str(), &info), 0);
    // The mask removes the file type bits. What remains must let the owner read and write and give
    // nobody else access, as the file holds the key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::size_t created = 0;
    for (const auto& record : capture.records()) {
        // The key must not appear in any message, whatever the level. Both heartbeats ran under
        // this capture, yet the creation line may occur only once.
        EXPECT_EQ(record.message.find(*key), std::string::npos) << record.message;
        if (record.message == "présence : clé d'installation créée") ++created;
    }
    EXPECT_EQ(created, 1u);
}

TEST(PresenceLoop, ADamagedPresenceFileGivesANewKey) {
    LiveHarness harness(std::make_shared<ScriptedClient>(), state_with(true));
    // The closing brace is missing, so the text isn't valid JSON and loading falls back to no key.
    test::write_file(harness.config_dir() / "presence.json", R"({"key": "abc")");
    // The damaged file is set aside under a name ending in the clock's time, so a fixed clock
    // makes that name predictable.
    clock::FunctionClock clock([] { return std::uint64_t{1700000000}; });
    harness.engine->lock()->presence_key = store::load_state_file(
        harness.config_dir() / "presence.json", store::read_presence_file, std::optional<std::string>(), clock);
    ASSERT_FALSE(harness.engine->lock()->presence_key);

    // No answer is scripted, so the request itself fails. The new key must still be in memory and
    // on disk, which shows that it doesn't depend on a successful reply.
    send_presence(*harness.engine);

    auto key = harness.engine->lock()->presence_key;
    ASSERT_TRUE(key && store::is_installation_key(*key));
    EXPECT_EQ(key_on_disk(harness), key);
    EXPECT_TRUE(std::filesystem::exists(harness.config_dir() / "presence.json.corrompu-1700000000"));
}

TEST(PresenceLoop, NoRandomSourceMeansNoKeyAndNoHeartbeat) {
    auto client = std::make_shared<ScriptedClient>();
    LiveHarness harness(client, state_with(true));
    PresenceOptions options;
    // Both ways to random bytes are blocked: the call reports an I/O error and the device path
    // leads to nothing. With only one of them failing, a key could still be made from the other.
    options.entropy = {[](void*, std::size_t) -> ssize_t {
                           errno = EIO;
                           return -1;
                       },
                       harness.dir / "no-device"};
    log::LogCapture capture;

    auto pass = send_presence(*harness.engine, options);

    // The pass ends before any request and asks for another try in 60 s. Neither the engine nor
    // the disk may be left with a partial key.
    EXPECT_EQ(pass.delay_seconds, 60u);
    EXPECT_FALSE(pass.present);
    EXPECT_TRUE(client->calls().empty());
    EXPECT_FALSE(harness.engine->lock()->presence_key);
    EXPECT_FALSE(std::filesystem::exists(harness.config_dir() / "presence.json"));
    EXPECT_TRUE(capture.contains(log::LogLevel::warning, "présence : clé d'installation non créée"));
}

// Statistics go off during the first wait. The second pass then sends the offline message with the
// old key, forgets the key and reads anonymously; the third only reads. That makes four requests
// for three waits.
TEST(PresenceLoop, StatisticsSwitchedOffSendsOneOfflineMessageThenOnlyAnonymousReads) {
    auto client = std::make_shared<ScriptedClient>();
    auto state = state_with(true, kKey);
    state.running["lumen-drift"] = {};
    LiveHarness harness(client, std::move(state));
    client->push_status(200, reply(60, true));
    client->push_status(200, "{}");  // the offline message
    client->push_status(200, reply(60, false));
    client->push_status(200, reply(60, false));
    harness.waiter->on_wait([&] {
        // The waits are counted before the engine lock is taken. The count is 1 after the first
        // heartbeat and 3 after the second anonymous read, which is when the loop is told to stop.
        auto waits = harness.waiter->waits().size();
        auto locked = harness.engine->lock();
        if (waits == 1) locked->settings.usage_stats = false;
        if (waits == 3) locked->shutdown = true;
    });
    log::LogCapture capture;

    presence_loop(*harness.engine);

    auto calls = client->calls();
    // Shutdown adds no fifth request: the offline message was sent when statistics went off, and
    // no key is left to sign another.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].method, "POST");
    EXPECT_EQ(calls[1].body, R"({"state":"offline"})");
    EXPECT_EQ(header(calls[1], "X-Korvendil-Presence"), kKey);
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(calls[i].method, "GET");
        // Anonymous means that no header goes out at all, so the key can't travel with the read.
        EXPECT_TRUE(calls[i].headers.empty());
        EXPECT_EQ(calls[i].url, kPresenceUrl);
    }
    EXPECT_FALSE(harness.engine->lock()->presence_key);
    EXPECT_EQ(key_on_disk(harness), std::nullopt);
    EXPECT_TRUE(capture.contains(log::LogLevel::info, "présence : fermeture signalée (200)"));
    EXPECT_TRUE(capture.contains(log::LogLevel::info, "présence : clé oubliée (statistiques d'utilisation désactivées)"));
    EXPECT_TRUE(harness.engine->presence_wake.is_closed());
}

// The kept key may belong to an earlier run that was still counted, so the offline message comes
// before the first anonymous read. The scripted answers follow that order.
TEST(PresenceLoop, StatisticsOffAtStartForgetsAKeptKeyFirst) {
    auto client = std::make_shared<ScriptedClient>();
    client->push_status(200, "{}");
    client->push_status(200, reply(60, false));
    LiveHarness harness(client, state_with(false, kKey));
    harness.shutdown_after_waits(1);

    presence_loop(*harness.engine);

    auto calls = client->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].body, R"({"state":"offline"})");
    EXPECT_EQ(calls[1].method, "GET");
    EXPECT_EQ(key_on_disk(harness), std::nullopt);
}

// However the closing message ends, the loop must report itself closed, so that whoever waits for
// it is released. The result only changes the log line.
TEST(PresenceLoop, ShutdownSendsTheClosingMessageAndReportsClosedEitherWay) {
    struct Case {
        bool present;
        Result<net::HttpResponse> closing;
        std::size_t calls;
        std::string_view log;
    } cases[] = {
        {true, net::HttpResponse{204, std::nullopt, ""}, 2, "présence : fermeture signalée (204)"},
        {true, fail(ErrorKind::network, "connexion : délai dépassé"),
         2, "présence : fermeture non signalée (network : connexion : délai dépassé)"},
        {false, net::HttpResponse{200, std::nullopt, ""}, 1, ""},  // never counted present: nothing owed
    };
    for (const auto& c : cases) {
        auto client = std::make_shared<ScriptedClient>();
        client->push_status(200, reply(60, c.present));
        // Pushed for each case, though the one that was never present leaves it unused, which the
        // call count of 1 shows.
        client->push(c.closing);
        LiveHarness harness(client, state_with(true, kKey));
        harness.shutdown_after_waits(1);
        log::LogCapture capture;

        presence_loop(*harness.engine);

        EXPECT_TRUE(harness.engine->presence_wake.is_closed()) << c.present;
        EXPECT_EQ(client->calls().size(), c.calls) << c.present;
        if (!c.log.empty()) {
            EXPECT_TRUE(capture.contains(log::LogLevel::info, c.log)) << c.log;
        }
        EXPECT_EQ(harness.engine->lock()->presence_key, kKey);  // the key stays for the next run
    }
}

TEST(PresenceThread, EndsAfterShutdownAndReportsClosed) {
    auto client = std::make_shared<ScriptedClient>();
    client->push_status(200, reply(60, true));
    client->push_status(200, "{}");
    LiveHarness harness(client, state_with(true, kKey));
    harness.shutdown_after_waits(1);
    // The harness's own waiter returns without blocking, so waiting for the thread needs a real
    // one.
    engine::SystemWaiter real;

    ASSERT_TRUE(start_presence_thread(harness.engine));

    // This must come before the calls are read: closing is the sign that the thread has sent its
    // last message. The 10 s limit turns a stuck thread into a failed check.
    EXPECT_TRUE(harness.engine->presence_wake.wait_closed(real, 10s));
    EXPECT_EQ(client->calls().size(), 2u);
    EXPECT_EQ(client->calls().back().body, R"({"state":"offline"})");
}

// An ordinary file stands where the config folder should be, so the key can't be written. The
// heartbeat goes on with the key held in memory, and the delay is the usual 120 s of a launcher
// not counted as present.
TEST(PresenceLoop, AFailedKeySaveIsOnlyAWarning) {
    auto client = std::make_shared<ScriptedClient>();
    client->push_status(200, reply(60, false));
    LiveHarness harness(client, state_with(true));
    test::write_file(harness.config_dir(), "not a folder");
    log::LogCapture capture;

    auto pass = send_presence(*harness.engine);

    EXPECT_EQ(pass.delay_seconds, 120u);
    EXPECT_TRUE(harness.engine->lock()->presence_key);
    EXPECT_TRUE(capture.contains(log::LogLevel::warning, "clé de présence non enregistrée : "));
}

}  // namespace
}  // namespace korvendil::engine_live
