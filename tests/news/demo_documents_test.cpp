// The documents the test service answers with when no test set one: the
// demo's own news and community figures must pass the launcher's readers.
#include <gtest/gtest.h>

#include "community/service_fixture.hpp"
#include "engine/news/news_sync.hpp"
#include "engine_community/community_sync.hpp"

namespace korvendil {
namespace {

class DemoDocuments : public online_testing::ServiceTest {};

TEST_F(DemoDocuments, AreAcceptedWhole) {
    auto harness = this->harness();
    engine::news::sync_news(*harness->engine);
    engine_community::sync_community(*harness->engine);
    auto state = harness->engine->lock();
    ASSERT_TRUE(state->news);
    EXPECT_EQ(state->news->items.size(), 3u);
    EXPECT_EQ(state->news->images.size(), 2u);
    for (const auto& [name, address] : state->news->images) EXPECT_TRUE(address.starts_with(origin() + "/")) << address;
    ASSERT_TRUE(state->community_document);
    EXPECT_EQ(state->community_document->games.size(), 3u);
    EXPECT_TRUE(state->community_document->rankings);
}

}  // namespace
}  // namespace korvendil
