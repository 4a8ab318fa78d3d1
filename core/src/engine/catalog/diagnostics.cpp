#include "engine/catalog/diagnostics.hpp"

#include <optional>
#include <string>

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
    auto state = engine.lock();
    const auto displayed = displayed_game_ids(*state);
    std::uint64_t unavailable = 0;
    for (const auto& game_id : displayed) {
        if (game_state_of(*state, game_id) == GameState::unavailable) ++unavailable;
    }
    return json::make_json_object({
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
        {"displayed_games", json::json_uint(displayed.size())},
        {"installed_games", json::json_uint(state->library.games.size())},
        {"unavailable_games", json::json_uint(unavailable)},
        {"bundled_games", engine.bundle ? json::json_uint(engine.bundle->games.size()) : json::json_null()},
        {"bundle_rejected", rejections_json(engine.bundle)},
        {"sync_period_minutes", json::json_uint(kSyncPeriodMinutes)},
    });
}

}  // namespace korvendil::engine
