/*
 * Hands out the installation key held in the engine state, making it on first need, and tells
 * whether a game has been played.
 */
#include "engine_community/community_key.hpp"

#include <algorithm>

#include "community/local_state.hpp"
#include "log/log.hpp"

namespace korvendil::engine_community {

Result<store::InstallationKey> community_key(engine::Engine& engine, const community::KeyEntropy& entropy) {
    auto state = engine.lock();
    if (state->community.key) return *state->community.key;
    // On failure TRY returns the error from here, before the state is touched, so a later call can
    // try again.
    auto key = TRY(community::generate_installation_key(entropy));
    state->community.key = key;
    log::info(community::kCommunityLogTarget, "communauté : clé d'installation créée (première action)");
    // Runs after the key is put in the state, because the save is given that state.
    community::save_community_state(engine.config.config_dir, state->community);
    return key;
}

std::optional<store::InstallationKey> current_community_key(engine::Engine& engine) {
    // The temporary lock lives until the end of the return expression, so the key is copied out
    // while it is held.
    return engine.lock()->community.key;
}

bool has_played_game(const engine::EngineState& state, std::string_view game_id) {
    const auto& played = state.community.played;
    if (std::find(played.begin(), played.end(), game_id) != played.end()) return true;
    auto installed = state.library.games.find(std::string(game_id));
    return installed != state.library.games.end() && installed->second.last_played_at.has_value();
}

}  // namespace korvendil::engine_community
