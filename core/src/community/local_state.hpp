// The player's community memory as community.json holds it, and the changes
// every launch makes to it. All of it runs under the engine lock; the online
// operations that change ratings, reviews and reports save through here too.
#pragma once

#include <filesystem>
#include <string_view>

#include "community/log_targets.hpp"
#include "json/json.hpp"
#include "store/community_state.hpp"

namespace korvendil::community {

// The document of community.json: schema 1, key (or null), ratings and
// reviews in game-id order, reported and played oldest first, nickname (or
// null). Entries that the reader would drop are left out, so what is written
// always reads back the same.
json::JsonValue community_state_json(const store::CommunityState& state);

// Writes community.json in the config folder (and its ".bak" copy). Never
// fails to its caller: a failure is logged as a warning and the state in
// memory stays as it is.
void save_community_state(const std::filesystem::path& config_dir, const store::CommunityState& state);

// Appends a valid game id that `played` does not hold yet, first removing the
// oldest entry when the list is full (2000); true when the id was added. The
// caller saves the state only then.
bool record_played_game(store::CommunityState& state, std::string_view game_id);

}  // namespace korvendil::community
