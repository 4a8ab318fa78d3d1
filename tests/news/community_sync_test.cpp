// Community-document passes against the real test service.
#include <gtest/gtest.h>

#include "engine_community/community_sync.hpp"
#include "engine_community/community_view.hpp"
#include "net/event_sink.hpp"
#include "news/document_pass.hpp"
#include "service/document_reply.hpp"

namespace korvendil::engine_community {
namespace {

using test_service::FaultRule;

// Runs community passes against the test service and checks the three places where a pass leaves
// its mark: the document in the engine state, the cached copy on disk and the events sent. Each
// test serves a document under its own entity tag, then runs sync_community on a harness and
// compares. The failure and overlap scenarios are driven by the shared DocumentPassTest helpers,
// which get this path, copy name and document. The last test goes through load_cached_community
// instead, on an engine that starts from another engine's cache folder.
constexpr const char* kPath = "/api/v1/community";
constexpr const char* kCopy = "community.json";
constexpr const char* kDocument =
    R"({"schema":1,"enabled":{"ratings":true},"games":{"petit-phare":{"distribution":[0,0,0,1,1,0]}},)"
    R"("generated_at":"2026-12-01T06:00:00Z"})";

class CommunityPass : public online_testing::DocumentPassTest {
protected:
    static void serve(const std::string& body, const std::string& etag) {
        service().add_file(test_service::kCommunityDocumentFile, body, etag);
    }
};

TEST_F(CommunityPass, AcceptedDocumentThenNotModifiedWithItsTag) {
    serve(kDocument, "\"c-1\"");
    auto harness = this->harness();
    sync_community(*harness->engine);

    EXPECT_EQ(cached_body(*harness, kCopy), kDocument);
    auto events = harness->events.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, net::kEventCommunityUpdated);
    EXPECT_TRUE(json::json_values_equal(events[0].second, community_view(*harness->engine)));
    // The figures follow from the distribution, indexed by score from 0 to 5: one vote for 3 and
    // one for 4 give a count of 2 and an average of (3 + 4) / 2 = 3.5.
    EXPECT_EQ(json::to_json_text(*json::get_json_field(*json::get_json_field(events[0].second, "games"), "petit-phare")),
              R"({"average":3.5,"count":2,"distribution":[0,0,0,1,1,0],"reviews":null})");

    // The second pass sends the stored tag back, and the unchanged document must neither raise a
    // second event nor lose its tag.
    sync_community(*harness->engine);
    auto requests = requests_to(kPath);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].header("If-None-Match"));
    EXPECT_EQ(requests[1].header("If-None-Match"), "\"c-1\"");
    EXPECT_EQ(harness->events.events().size(), 1u);
    EXPECT_EQ(harness->engine->lock()->community_document->etag, "\"c-1\"");
}

TEST_F(CommunityPass, FailuresKeepTheLastValidDocumentAndItsCopy) {
    serve(kDocument, "\"c-2\"");
    auto harness = this->harness();
    sync_community(*harness->engine);
    ASSERT_EQ(cached_body(*harness, kCopy), kDocument);

    const char* invalid = "communauté : document reçu invalide, dernier document valide conservé";
    // The refused bodies carry tags of their own, so the check for "c-2" below also catches a pass
    // that stores the tag of a document it refused. The oversize body is one byte past the limit.
    const FailureCase cases[] = {
        {"no enabled", [] { serve(R"({"schema":1,"games":{}})", "\"y1\""); }, log::LogLevel::warning, invalid},
        {"not UTF-8", [] { serve("{\"schema\":1,\"enabled\":\"\xfe\"}", "\"y2\""); }, log::LogLevel::warning, invalid},
        {"status 500", [] { service().set_rule(kPath, FaultRule{.status = 500}); }, log::LogLevel::info,
         "communauté : réponse 500"},
        {"oversize",
         [] { service().add_generated_file(test_service::kCommunityDocumentFile, kCommunityDocumentLimit + 1, "\"y3\""); },
         log::LogLevel::info, "communauté injoignable : server : réponse trop volumineuse"},
        {"time-out", [] { service().set_rule(kPath, FaultRule{.stall_before_head_ms = 3000}); }, log::LogLevel::info,
         "communauté injoignable : network"},
    };
    // An ASSERT in this lambda returns from the lambda alone, so the helper still runs the
    // remaining cases; the name tells which one failed.
    check_failures_keep_document(*harness, sync_community, cases, kCopy, kDocument, [&](const char* name) {
        auto state = harness->engine->lock();
        ASSERT_TRUE(state->community_document) << name;
        EXPECT_EQ(state->community_document->etag, "\"c-2\"") << name;
        EXPECT_EQ(state->community_document->games.size(), 1u) << name;
    });
}

TEST_F(CommunityPass, OverlappingPassesRunOneAfterTheOther) {
    serve(kDocument, "\"c-3\"");
    check_overlapping_passes(sync_community, kPath, kCopy, kDocument);
}

TEST_F(CommunityPass, CachedCopyIsInstalledAtStartWithItsTag) {
    serve(kDocument, "\"c-4\"");
    auto first = this->harness();
    sync_community(*first->engine);
    auto second = harness_with_cache_of(*first);
    // No pass runs on the second engine, so its document can come only from the copied folder.
    // Loading it must not send an event.
    load_cached_community(*second->engine);
    {
        auto state = second->engine->lock();
        ASSERT_TRUE(state->community_document);
        EXPECT_EQ(state->community_document->etag, "\"c-4\"");
        EXPECT_EQ(state->community_document->generated_at, "2026-12-01T06:00:00Z");
    }
    EXPECT_TRUE(second->events.events().empty());
}

}  // namespace
}  // namespace korvendil::engine_community
