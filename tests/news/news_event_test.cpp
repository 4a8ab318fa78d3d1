// News events against the real test service: what is sent, and that a
// failed send leaves nothing in the kept log.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "community/service_fixture.hpp"
#include "engine/news/news_events.hpp"
#include "engine/news/news_feed.hpp"
#include "log/log.hpp"

namespace korvendil::engine::news {
namespace {

using test_service::FaultRule;

// Checks which news events reach the test service and in what form. A feed is applied first so
// that the engine knows the item; track_news then sends from a separate thread, so the tests poll
// the service's recorded requests through events_received instead of reading them once. The last
// test calls send_news_event directly to look at failed sends and the log.
constexpr const char* kId = "01HNEWS0000000000000000001";
constexpr const char* kFeed =
    R"({"schema":1,"items":[{"id":"01HNEWS0000000000000000001","published_at":"2026-12-20T10:00:00Z","title":{"fr":"t"}}]})";

class NewsEventSend : public online_testing::ServiceTest {
protected:
    // The event requests the service got, waiting up to 5 s for `count`.
    std::vector<test_service::RecordedRequest> events_received(std::size_t count) const {
        std::vector<test_service::RecordedRequest> found;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The list is read at least once and again about every 5 ms. At the deadline the method
        // returns what it has, so a missing event shows up in the caller's size check and not as a
        // hang.
        do {
            // Each round reads the whole record again; without this, requests already found would
            // be counted twice.
            found.clear();
            for (auto& request : service().requests())
                if (request.path == kNewsEventPath) found.push_back(request);
            if (found.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return found;
    }
};

TEST_F(NewsEventSend, EachActionGoesFromItsOwnThreadWithTheTestFlag) {
    auto harness = this->harness({}, origin());
    // Shares the first harness's client and differs in its test mode, which must appear as
    // "test":true in the body of its event.
    auto marked = std::make_unique<live_testing::LiveHarness>(harness->engine->client, engine::EngineState{},
                                                              origin(), /*test_mode=*/true);
    for (auto* h : {harness.get(), marked.get()}) ASSERT_TRUE(apply_news_feed(*h->engine, kFeed, std::nullopt));

    ASSERT_TRUE(track_news(*harness->engine, kId, "view"));
    ASSERT_TRUE(track_news(*harness->engine, kId, "open"));
    ASSERT_TRUE(track_news(*marked->engine, kId, "cta"));
    auto received = events_received(3);
    ASSERT_EQ(received.size(), 3u);
    std::vector<std::string> bodies;
    for (const auto& request : received) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        bodies.push_back(request.body);
    }
    // The three sending threads may arrive in any order. The bodies are alike up to the action, so
    // sorting puts them in the order cta, open, view.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{
                          R"({"id":"01HNEWS0000000000000000001","action":"cta","channel":"launcher","test":true})",
                          R"({"id":"01HNEWS0000000000000000001","action":"open","channel":"launcher","test":false})",
                          R"({"id":"01HNEWS0000000000000000001","action":"view","channel":"launcher","test":false})",
                      }));
}

TEST_F(NewsEventSend, StatisticsOffOrUnknownItemSendsNothing) {
    engine::EngineState off;
    off.settings.usage_stats = false;
    auto quiet = this->harness(std::move(off));
    auto on = this->harness();
    // Both engines hold the item, so on the quiet one the statistics setting is the reason nothing
    // is sent.
    for (auto* h : {quiet.get(), on.get()}) ASSERT_TRUE(apply_news_feed(*h->engine, kFeed, std::nullopt));
    // A true result does not mean that an event went out: both of these calls return true and send
    // nothing.
    EXPECT_TRUE(track_news(*quiet->engine, kId, "view"));
    EXPECT_TRUE(track_news(*on->engine, "01HNEWS0000000000000000002", "view"));
    // A last event that is sent; the refused ones started no thread before it.
    ASSERT_TRUE(track_news(*on->engine, kId, "cta"));
    auto received = events_received(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].body.find("\"cta\""), std::string::npos);
}

TEST_F(NewsEventSend, FailedAnswersAndSendsLeaveNoKeptRecord) {
    service().set_rule(std::string(kNewsEventPath), FaultRule{.status = 500});
    auto harness = this->harness();
    auto unreachable = this->harness({}, "https://127.0.0.1:1");
    // The capture starts after both harnesses are built, so it holds records from the two sends
    // and not from the set-up.
    log::LogCapture capture;
    // One send gets a 500 answer and the other aims at a port where no service is expected to
    // listen. The single request counted below is the first one.
    send_news_event({harness->engine->client, origin() + std::string(kNewsEventPath), news_event_body(kId, "view", false)});
    send_news_event({unreachable->engine->client, "https://127.0.0.1:1" + std::string(kNewsEventPath),
                     news_event_body(kId, "view", false)});
    EXPECT_EQ(events_received(1).size(), 1u);
    EXPECT_TRUE(capture.records().empty());
}

}  // namespace
}  // namespace korvendil::engine::news
