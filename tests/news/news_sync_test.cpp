// News passes against the real test service: entity tags, refused documents,
// oversize bodies, time-outs and overlapping passes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/news/news_sync.hpp"
#include "engine/news/news_view.hpp"
#include "net/event_sink.hpp"
#include "news/document_pass.hpp"
#include "service/document_reply.hpp"

namespace korvendil::engine::news {
namespace {

using test_service::FaultRule;

// Runs news passes against the test service and follows a feed from the served document to the
// engine state, the cached news.json and the update event. A stored entity tag links one pass to
// the next, and a tag loaded from the cache does the same for a new engine. Documents are served
// under a different tag per test, so a check on the tag shows which document was kept. Failing
// answers and overlapping passes are handled by the helpers of DocumentPassTest.
constexpr const char* kNewsPath = "/api/v1/news";
constexpr const char* kCopy = "news.json";

// Doubled braces come out of fmt as single ones, so `document_with("t")` ends in
// `"title":{"fr":"t"}}]}`. The title goes in unescaped: a quote or backslash in it would break the
// JSON.
std::string document_with(const std::string& title) {
    return fmt::format(
        R"({{"schema":1,"items":[{{"id":"01HNEWS0000000000000000001","published_at":"2026-12-20T10:00:00Z",)"
        R"("title":{{"fr":"{}"}}}}]}})",
        title);
}

class NewsPass : public online_testing::DocumentPassTest {
protected:
    static void serve(const std::string& body, const std::string& etag) {
        service().add_file(test_service::kNewsDocumentFile, body, etag);
    }
};

TEST_F(NewsPass, AcceptedDocumentThenNotModifiedWithItsTag) {
    const std::string body = document_with("Première");
    serve(body, "\"n-1\"");
    auto harness = this->harness();
    sync_news(*harness->engine);

    auto copy = read_cached_document(harness->engine->config.cache_dir / kCopy);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->body, body);
    EXPECT_EQ(copy->etag, "\"n-1\"");
    auto events = harness->events.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, net::kEventNewsUpdated);
    // The event carries the same value that news_view builds from the engine, so a listener needs
    // no second request to show the feed.
    EXPECT_TRUE(json::json_values_equal(events[0].second, news_view(*harness->engine)));
    EXPECT_EQ(json::get_json_bool(events[0].second, "available"), true);

    sync_news(*harness->engine);
    auto requests = requests_to(kNewsPath);
    ASSERT_EQ(requests.size(), 2u);
    // The target includes the query, while requests_to compares the path without it.
    EXPECT_EQ(requests[0].target, "/api/v1/news?channel=launcher");
    EXPECT_FALSE(requests[0].header("If-None-Match"));
    EXPECT_EQ(requests[1].header("If-None-Match"), "\"n-1\"");
    // The answer to the second request brought nothing new, so the count stays at the one event of
    // the first pass.
    EXPECT_EQ(harness->events.events().size(), 1u);
}

TEST_F(NewsPass, FailuresKeepTheLastValidFeedAndItsCopy) {
    const std::string body = document_with("Gardée");
    serve(body, "\"n-2\"");
    auto harness = this->harness();
    sync_news(*harness->engine);
    ASSERT_EQ(cached_body(*harness, kCopy), body);

    const char* invalid = "actualités reçues invalides : dernier flux valide conservé";
    // Two bodies are refused for their content, one answer for its status, one for being a byte
    // over the limit, and one never arrives in time. Refused content is logged as a warning and
    // the other failures as information. The tags x1 to x3 must not replace "n-2", or a later pass
    // would ask about a document the engine does not hold.
    const FailureCase cases[] = {
        {"schema 2", [] { serve(R"({"schema":2,"items":[]})", "\"x1\""); }, log::LogLevel::warning, invalid},
        {"not UTF-8", [] { serve("{\"schema\":1,\"items\":[\xff]}", "\"x2\""); }, log::LogLevel::warning, invalid},
        {"status 503", [] { service().set_rule(kNewsPath, FaultRule{.status = 503}); }, log::LogLevel::info,
         "actualités : réponse 503"},
        {"oversize", [] { service().add_generated_file(test_service::kNewsDocumentFile, kNewsBodyLimit + 1, "\"x3\""); },
         log::LogLevel::info, "actualités injoignables : server : réponse trop volumineuse"},
        {"time-out", [] { service().set_rule(kNewsPath, FaultRule{.stall_before_head_ms = 3000}); },
         log::LogLevel::info, "actualités injoignables : network"},
    };
    // `state` goes out of scope when the lambda returns, before the helper starts the next pass on
    // the same engine.
    check_failures_keep_document(*harness, sync_news, cases, kCopy, body, [&](const char* name) {
        auto state = harness->engine->lock();
        ASSERT_TRUE(state->news) << name;
        EXPECT_EQ(state->news->etag, "\"n-2\"") << name;
        EXPECT_EQ(state->news->items.size(), 1u) << name;
    });
}

// A feed without items is a valid document and not a failure: it is cached, and its event says
// available is true with nothing unread.
TEST_F(NewsPass, EmptyFeedIsAcceptedAndAnnounced) {
    serve(R"({"schema":1,"items":[]})", "");
    auto harness = this->harness();
    sync_news(*harness->engine);
    auto events = harness->events.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::to_json_text(events[0].second), R"({"items":[],"unread":0,"available":true})");
    auto copy = read_cached_document(harness->engine->config.cache_dir / kCopy);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->etag);
}

TEST_F(NewsPass, OverlappingPassesRunOneAfterTheOther) {
    const std::string body = document_with("Chevauchement");
    serve(body, "\"n-3\"");
    // The helper expects exactly one of the two requests to carry a tag, which holds only if the
    // later pass waits until the earlier one has stored "n-3".
    check_overlapping_passes(sync_news, kNewsPath, kCopy, body);
}

TEST_F(NewsPass, CachedCopyIsAppliedAtStartWithItsTag) {
    serve(document_with("Au démarrage"), "\"n-4\"");
    auto first = this->harness();
    sync_news(*first->engine);

    auto second = harness_with_cache_of(*first);
    load_cached_news(*second->engine);
    {
        auto state = second->engine->lock();
        ASSERT_TRUE(state->news);
        EXPECT_EQ(state->news->etag, "\"n-4\"");
        // Loading from the cache also sets up the read state, without waiting for a first pass.
        EXPECT_TRUE(state->news_read.initialized);
    }
    EXPECT_TRUE(second->events.events().empty());
    // Drops the first engine's request, so that the one counted below belongs to the second
    // engine.
    service().clear_requests();
    sync_news(*second->engine);
    auto requests = requests_to(kNewsPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("If-None-Match"), "\"n-4\"");
}

}  // namespace
}  // namespace korvendil::engine::news
