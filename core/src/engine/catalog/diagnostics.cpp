/*
 * Builds the diagnostics document in two steps. Simple fields and a snapshot of the games are read
 * together under the engine lock; the counts that walk the whole game list are then made from the
 * snapshot and appended. The order of the appends is the order of the members.
 */
#include "engine/catalog/diagnostics.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog/catalog_sync.hpp"
#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "errors/core_error.hpp"

namespace korvendil::engine {

namespace {

using json::JsonValue;

JsonValue text_or_null(const std::optional<std::string>& text) {
    return text ? json::make_json_string(*text) : json::json_null();
}

// Without a bundle this gives an empty array, not null, so the page can list it in either edition.
JsonValue rejections_json(const std::optional<BundleState>& bundle) {
    JsonValue::Array rejected;
    if (bundle) {
        for (const auto& rejection : bundle->rejected) {
            rejected.push_back(json::make_json_object({{"game_id", json::make_json_string(rejection.game_id)},
                                                       {"reason", json::make_json_string(rejection.reason)}}));
        }
    }
    return json::json_array(std::move(rejected));
}

}  // namespace

JsonValue diagnostics_json(Engine& engine) {
    GameViewSnapshot games;
    std::vector<std::pair<std::string, JsonValue>> members;
    {
        // Members and snapshot share one hold of the lock, so the sync fields and the later counts
        // describe the same moment.
        auto state = engine.lock();
        games = read_game_views(*state);
        members = {
            {"app_version", json::make_json_string(engine.config.launcher_version)},
            {"edition", json::make_json_string(engine.bundle ? "store" : "desktop")},
            {"server", json::make_json_string(engine.config.base_url)},
            {"online", json::json_bool(state->online)},
            {"last_sync_at", text_or_null(state->last_sync_at)},
            {"last_attempt_at", text_or_null(state->last_attempt_at)},
            {"last_error", state->last_error ? errors::core_error_to_json(*state->last_error) : json::json_null()},
            {"catalog_source", text_or_null(state->catalog_source)},
            {"catalog_generated_at", text_or_null(state->catalog_generated_at)},
            {"catalog_games", json::json_uint(state->catalog_games)},
        };
    }
    // The games are counted once the lock is released, from what was read
    // under it: a catalogue lists thousands.
    const auto displayed = displayed_game_ids(games);
    // The list joins catalogue and installed games, so an installed game the catalogue does not
    // list is examined too.
    std::uint64_t unavailable = 0;
    for (std::string_view game_id : displayed) {
        if (game_view_parts(games, game_id).state == GameState::unavailable) ++unavailable;
    }
    members.emplace_back("displayed_games", json::json_uint(displayed.size()));
    members.emplace_back("installed_games", json::json_uint(games.installed_ids.size()));
    members.emplace_back("unavailable_games", json::json_uint(unavailable));
    // Null tells an engine without a bundle from one whose bundle holds 0 games.
    members.emplace_back("bundled_games",
                         engine.bundle ? json::json_uint(engine.bundle->games.size()) : json::json_null());
    members.emplace_back("bundle_rejected", rejections_json(engine.bundle));
    // Agrees with the loop's period, 1800 s / 60 = 30, but is a separate constant: changing one
    // leaves the other as it was.
    members.emplace_back("sync_period_minutes", json::json_uint(kSyncPeriodMinutes));
    return json::make_json_object(std::move(members));
}

}  // namespace korvendil::engine
