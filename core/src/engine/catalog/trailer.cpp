/*
 * Looks up a game's trailer under the engine lock and returns a copy, so the address stays usable
 * after the catalogue is replaced.
 */
#include "engine/catalog/trailer.hpp"

#include "engine/engine.hpp"
#include "ids/validators.hpp"

namespace korvendil::engine {

std::optional<std::string> find_trailer_url(Engine& engine, std::string_view game_id) {
    auto state = engine.lock();
    if (!state->catalog) return std::nullopt;
    auto found = state->catalog->trailers.find(std::string(game_id));
    if (found == state->catalog->trailers.end() || !ids::is_valid_https_url(found->second)) return std::nullopt;
    return found->second;
}

}  // namespace korvendil::engine
