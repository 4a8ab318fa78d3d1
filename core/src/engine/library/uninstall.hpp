// Removing an installed game: its folder, after strict checks, its install
// record and its library entry. The anti-rollback record and the library
// roots stay, so that a later install cannot bring back an older revision.
#pragma once

#include <string_view>

#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine {

class Engine;

// Deletes the game and returns its view, also sent as "game-changed". Refuses,
// in this order: an invalid id (invalid_path); the store edition (unknown); a
// running game (game_running); a task for the game, an uninstall of it under
// way or a library change (busy); a game not in the library (not_installed);
// a folder that is not Games/<game_id> under a library root (invalid_path),
// or that exists and is not a folder (invalid_path). A folder already gone
// is no obstacle. The folder is deleted without the engine lock; launches and
// installs of the game are refused meanwhile. A failed deletion is "suppression
// du jeu : …" and keeps the game in the library.
Result<json::JsonValue> uninstall_game(Engine& engine, std::string_view game_id);

}  // namespace korvendil::engine
