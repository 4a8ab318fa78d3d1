/*
 * Checks the JSON object that diagnostics_json builds from an engine's state. Each test prepares
 * an engine's library, and where needed its catalogue, sync fields or bundle, then compares the
 * whole object with a golden text or reads a few members back. The whole-object comparison covers
 * names, order and values, so adding, removing or moving a member of the diagnostics means
 * changing the golden texts here too.
 */
#include "engine/catalog/diagnostics.hpp"

#include <gtest/gtest.h>

#include "catalog_document_fixture.hpp"
#include "engine/catalog/catalog_apply.hpp"
#include "json/json.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

using json::JsonValue;
using testing::catalog_json;
using testing::installed_game;

// Each member of `actual` against the golden document's, in order.
void expect_members(const JsonValue& actual, std::string_view golden_text) {
    // The parsed golden document must stay in this variable, since `expected` refers into it. A
    // failed ASSERT leaves only this helper; the calling test carries on.
    auto golden = json::parse_json(golden_text);
    ASSERT_TRUE(golden);
    const auto& expected = *golden->as_object();
    const auto* members = actual.as_object();
    ASSERT_TRUE(members);
    // Equal sizes are required before the loop, which indexes both lists with one counter.
    ASSERT_EQ(members->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*members)[i].key, expected[i].key) << "member " << i;
        EXPECT_TRUE(json::json_values_equal((*members)[i].value, expected[i].value))
            << expected[i].key << ": " << json::to_json_text((*members)[i].value);
    }
}

// The fixture's members outlive the engines, which are locals of the test bodies.
class Diagnostics : public ::testing::Test {
protected:
    test::TempDir dir_;
    testing::ManualTime time_;
    testing::EventRecorder events_;
};

TEST_F(Diagnostics, ReportsTheCatalogueAndLibraryAfterAFailedRequest) {
    EngineState state;
    state.library.games.emplace("lanterne", installed_game("lanterne", 5));
    state.library.games.emplace("ancien", installed_game("ancien", 1));
    auto engine = testing::test_engine(dir_.path(), std::move(state), time_, events_);
    // With lanterne and brume listed and ancien only installed, three games are displayed and one
    // of them, ancien, is unavailable.
    ASSERT_TRUE(apply_catalog(*engine, catalog_json({{.id = "lanterne", .revision = 5}, {.id = "brume", .revision = 0}}),
                              "\"c-9\"", kCatalogFromServer));
    {
        // The sync outcome is written straight into the state, without any request. The inner
        // scope gives the lock back before diagnostics_json runs.
        auto locked = engine->lock();
        locked->online = false;
        locked->last_sync_at = "2026-12-20T08:00:00Z";
        locked->last_attempt_at = "2026-12-20T09:00:00Z";
        locked->last_error = errors::make_core_error(ErrorKind::server, "réponse HTTP 503 du serveur");
    }
    expect_members(diagnostics_json(*engine), R"({
        "app_version": "1.4.0", "edition": "desktop", "server": "https://service.test", "online": false,
        "last_sync_at": "2026-12-20T08:00:00Z", "last_attempt_at": "2026-12-20T09:00:00Z",
        "last_error": {"code": "server", "message": "réponse HTTP 503 du serveur"},
        "catalog_source": "server", "catalog_generated_at": "2026-12-01T10:00:00Z", "catalog_games": 2,
        "displayed_games": 3, "installed_games": 2, "unavailable_games": 1,
        "bundled_games": null, "bundle_rejected": [], "sync_period_minutes": 30})");
}

TEST_F(Diagnostics, BeforeAnyCatalogueInstalledGamesStillCountAsDisplayed) {
    EngineState state;
    state.library.games.emplace("ancien", installed_game("ancien", 1));
    auto engine = testing::test_engine(dir_.path(), std::move(state), time_, events_);
    // Without a catalogue nothing is compared with a list: ancien is displayed and installed, but
    // does not count as unavailable as it does above.
    expect_members(diagnostics_json(*engine), R"({
        "app_version": "1.4.0", "edition": "desktop", "server": "https://service.test", "online": false,
        "last_sync_at": null, "last_attempt_at": null, "last_error": null,
        "catalog_source": null, "catalog_generated_at": null, "catalog_games": 0,
        "displayed_games": 1, "installed_games": 1, "unavailable_games": 0,
        "bundled_games": null, "bundle_rejected": [], "sync_period_minutes": 30})");
}

TEST_F(Diagnostics, StoreEditionCountsShippedAndRefusedGames) {
    // One game is shipped and another refused, so the count must be 1 and not 2, with the refusal
    // reported by game id and reason. The other tests, which have no bundle, expect null for the
    // same count.
    BundleState bundle;
    bundle.folder = dir_ / "bundle";
    bundle.games.push_back({installed_game("lanterne", 2), testing::release_id_for(2), json::json_array()});
    bundle.rejected.push_back({"brume", "signature invalide"});
    EngineServices services{.client = nullptr, .events = events_.sink(), .time = time_.engine_time(), .telemetry = nullptr};
    auto engine = std::make_shared<Engine>(testing::test_config(dir_.path()), EngineState{}, std::move(services), false,
                                           std::move(bundle));
    auto diagnostics = diagnostics_json(*engine);
    EXPECT_EQ(json::get_json_str(diagnostics, "edition"), "store");
    EXPECT_EQ(json::get_json_uint(diagnostics, "bundled_games"), 1u);
    EXPECT_EQ(json::to_json_text(*json::get_json_field(diagnostics, "bundle_rejected")),
              R"([{"game_id":"brume","reason":"signature invalide"}])");
}

}  // namespace
}  // namespace korvendil::engine
