// The catalogue end to end: signed releases of the test game, published by
// the test service, installed on request and then updated by themselves as
// the catalogue moves on; a revoked revision is never queued.
#include <gtest/gtest.h>

#include "catalog_fixture.hpp"
#include "engine/game_view.hpp"
#include "engine/install/queue.hpp"
#include "engine/install/worker.hpp"

namespace korvendil::catalog_test {
namespace {

using test_service::CatalogGame;

class CatalogInstall : public CatalogServiceTest {
protected:
    // Builds revision `revision` of the test game and serves its archive.
    static test_service::BuiltRelease release(std::uint64_t revision) {
        test_service::ReleaseSpec spec;
        spec.release_id = test_service::test_release_id(1600 + revision);
        spec.version = "1." + std::to_string(revision) + ".0";
        spec.revision = revision;
        spec.behaviour = "exit=0\nversion=" + spec.version + "\n";
        auto built = builder_->build(spec);
        test_service::serve_release(service(), built);
        return built;
    }
    static void offer(const test_service::BuiltRelease& built, std::vector<std::uint64_t> revoked = {}) {
        publish(test_service::catalog_document(
                    origin(), {CatalogGame{.game_id = "lanterne", .title = "Lanterne", .release = built,
                                           .revoked = std::move(revoked)}}),
                "\"" + built.release_id + "\"");
    }
    static std::string state_of(engine::Engine& engine) {
        auto state = engine.lock();
        return std::string(engine::game_state_name(engine::game_state_of(*state, "lanterne")));
    }
};

TEST_F(CatalogInstall, SignedReleasesInstallThenUpdateThemselves) {
    auto harness = this->harness();
    auto& engine = *harness->engine;
    offer(release(1));
    ASSERT_TRUE(engine::sync_catalog(engine, parts()));
    EXPECT_EQ(state_of(engine), "not_installed");
    auto queued = engine::request_install(engine, "lanterne");
    ASSERT_TRUE(queued) << queued.error().message;
    ASSERT_TRUE(engine::run_next_task(engine));
    ASSERT_EQ(engine.lock()->library.games.at("lanterne").revision, 1u);

    // Revision 2 appears: an automatic update is queued and runs.
    offer(release(2));
    ASSERT_TRUE(engine::sync_catalog(engine, parts()));
    {
        auto state = engine.lock();
        ASSERT_EQ(state->tasks.size(), 1u);
        EXPECT_EQ(state->tasks[0].kind, "update");
        EXPECT_TRUE(state->tasks[0].auto_);
    }
    ASSERT_TRUE(engine::run_next_task(engine));
    {
        auto state = engine.lock();
        EXPECT_TRUE(state->tasks.empty());
        EXPECT_EQ(state->library.games.at("lanterne").revision, 2u);
        EXPECT_EQ(state->library.games.at("lanterne").version, "1.2.0");
    }

    // Revision 3 comes revoked: the library records it and nothing is queued.
    offer(release(3), {3});
    ASSERT_TRUE(engine::sync_catalog(engine, parts()));
    auto state = engine.lock();
    EXPECT_TRUE(state->tasks.empty());
    EXPECT_EQ(state->library.security.at("lanterne").revoked, std::vector<std::uint64_t>{3});
    EXPECT_EQ(std::string(engine::game_state_name(engine::game_state_of(*state, "lanterne"))), "installed");
}

}  // namespace
}  // namespace korvendil::catalog_test
