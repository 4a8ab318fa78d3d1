// The community installation key and the "played" gate, both read from the
// engine state under the engine lock.
#pragma once

#include <string_view>

#include "community/installation_key.hpp"
#include "engine/engine.hpp"
#include "errors/result.hpp"
#include "store/installation_key.hpp"

namespace korvendil::engine_community {

// The community key, created first when there is none: made, stored and
// saved to community.json under the engine lock, so two first actions at the
// same time make one key. Fails only when the system's random source gives no
// bytes; no key is stored then.
Result<store::InstallationKey> community_key(engine::Engine& engine, const community::KeyEntropy& entropy = {});

// The current community key without creating one.
std::optional<store::InstallationKey> current_community_key(engine::Engine& engine);

// True when the game was launched from this launcher (`played`), or when the
// library has an installed record of it with a last-played time.
bool has_played_game(const engine::EngineState& state, std::string_view game_id);

}  // namespace korvendil::engine_community
