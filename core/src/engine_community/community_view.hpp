// The community as the page sees it: the `CommunityView` {available, enabled,
// generated_at, games, rankings, mine, device}, built from the community
// document, the user's own community state and the library.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/online_records.hpp"
#include "json/json.hpp"

namespace korvendil::engine_community {

// The value of an environment variable, none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment, read at each call.
EnvLookup process_environment();

// "steamdeck" when GAMESCOPE_WAYLAND_DISPLAY is set and not empty, or
// XDG_CURRENT_DESKTOP is "gamescope" in any letter case; "linux" otherwise.
// A value that is not UTF-8 counts as unset.
std::string_view detect_device(const EnvLookup& env);

// The mean score rounded to two decimals (halves away from zero); none
// without a distribution or when its counts add up to 0.
std::optional<double> rating_average(const engine::GameRatings& ratings);

// {average, count, distribution, reviews} of one game.
json::JsonValue game_ratings_json(const engine::GameRatings& ratings);

// The user's played games: the community state's list in its order, then the
// library's games with a last-played time that it lacks, in game-id order.
std::vector<std::string> played_games(const engine::EngineState& state);

// The view of the engine state. The caller holds the engine lock. Never fails.
json::JsonValue build_community_view(const engine::EngineState& state, const EnvLookup& env = process_environment());

// `build_community_view` under the engine lock.
json::JsonValue community_view(engine::Engine& engine);

}  // namespace korvendil::engine_community
