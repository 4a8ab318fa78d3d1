/*
 * Runs the presence loop on the test's own thread against the local HTTPS service, then checks the
 * requests that arrived and what the engine keeps in memory and on disk. The loop ends on a
 * shutdown raised during a wait, so each test arranges that through the waiter before it calls
 * presence_loop. The usage_stats setting decides whether the loop identifies itself with a key or
 * only asks.
 */
#include "engine_live/presence.hpp"

#include "community/service_fixture.hpp"
#include "log/log.hpp"
#include "store/presence_state.hpp"

namespace korvendil::online_testing {
namespace {

using namespace std::chrono_literals;
using engine_live::presence_loop;
using engine_live::presence_value;

constexpr const char* kPresence = "/api/v1/presence";

engine::EngineState with_statistics(bool on) {
    engine::EngineState state;
    state.settings.usage_stats = on;
    return state;
}

TEST_F(ServiceTest, HeartbeatThenClosingMessageOverTheRealTransport) {
    auto h = harness(with_statistics(true));
    h->engine->lock()->running["pixel-garden"] = {};
    // One wait gives two requests: the heartbeat before it and the closing message after it.
    h->shutdown_after_waits(1);

    presence_loop(*h->engine);

    auto requests = service().requests();
    ASSERT_EQ(requests.size(), 2u);
    auto key = store::read_presence_file(h->config_dir() / "presence.json");
    // The file can load and still hold no key, so both levels are checked before the double
    // dereference below.
    ASSERT_TRUE(key.is_loaded() && *key.value());
    for (const auto& sent : requests) {
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, kPresence);
        EXPECT_EQ(sent.header("X-Korvendil-Presence"), **key.value());
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        EXPECT_FALSE(sent.header("X-Korvendil-Community"));
    }
    EXPECT_TRUE(requests[0].body.starts_with(R"({"state":"playing","game_id":"pixel-garden","os":)"))
        << requests[0].body;
    EXPECT_EQ(requests[1].body, R"({"state":"offline"})");
    auto value = presence_value(*h->engine);
    EXPECT_TRUE(value.available && value.presence && value.chat);
    EXPECT_EQ(h->waiter->waits().at(0).timeout, 60s);
    EXPECT_TRUE(h->engine->presence_wake.is_closed());
}

TEST_F(ServiceTest, StatisticsOffSendsNothingIdentifying) {
    auto h = harness(with_statistics(false));
    // Two waits and two requests: a GET comes before each wait and nothing follows the last one,
    // so no closing message is sent in this mode.
    h->shutdown_after_waits(2);

    presence_loop(*h->engine);

    auto requests = service().requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& sent : requests) {
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.target, kPresence);
        EXPECT_EQ(sent.body, "");
        for (const auto& [name, value] : sent.headers) EXPECT_FALSE(name.starts_with("X-Korvendil")) << name;
    }
    EXPECT_FALSE(h->engine->lock()->presence_key);
    EXPECT_FALSE(std::filesystem::exists(h->config_dir() / "presence.json"));
    EXPECT_TRUE(presence_value(*h->engine).available);
    EXPECT_TRUE(h->engine->presence_wake.is_closed());
}

TEST_F(ServiceTest, UnusablePresenceAnswersBecomeRetryDelays) {
    struct Case {
        int status;
        std::string body;
        std::chrono::milliseconds next;
    } cases[] = {
        {200, std::string(65537, ' '), 60s},
        {404, "", 600s},
        {429, "", 120s},
        {200, R"({"schema":1,"interval":5,"presence":false})", 120s},
    };
    for (const auto& c : cases) {
        // Retry-After asks for 1 s in every case, yet the shortest expected wait is 60 s: neither
        // it nor the interval of 5 in the last body may speed up the loop.
        service().set_reply(kPresence, {c.status, c.body, {{"Retry-After", "1"}}});
        auto h = harness(with_statistics(true));
        h->shutdown_after_waits(1);

        presence_loop(*h->engine);

        EXPECT_EQ(h->waiter->waits().at(0).timeout, c.next) << c.status << " " << c.body.size();
    }
}

TEST_F(ServiceTest, AnUnconfirmedClosingMessageStillReportsClosed) {
    auto h = harness(with_statistics(true));
    // The stall is set during the wait, once the heartbeat is over, so that it hits the closing
    // message. Its 4000 ms outlast the harness's 1500 ms time-out for posts.
    h->waiter->on_wait([&] {
        test_service::FaultRule slow;
        slow.stall_before_head_ms = 4000;
        service().set_rule(kPresence, slow);
        h->engine->lock()->shutdown = true;
    });
    log::LogCapture capture;

    presence_loop(*h->engine);

    EXPECT_TRUE(h->engine->presence_wake.is_closed());
    EXPECT_TRUE(capture.contains(log::LogLevel::info, "présence : fermeture non signalée (network : "));
}

}  // namespace
}  // namespace korvendil::online_testing
