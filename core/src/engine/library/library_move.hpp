// engine/library keeps where the games live: the folder rules (library_dir,
// mount_table), this move to a new folder, each game's journalled move and
// its cross-volume copy (move_game, move_journal, library_move_copy) with
// the start-up end of moves cut short (move_recovery), the settings changes,
// the storage figures, verification and uninstall. It uses
// the engine model, and engine/install for the install record that
// verification reads.
//
// Changing the library folder, and optionally moving the installed games into
// it. The move reports its progress as engine event 4 ("library-move"); while
// it runs, `library_move` is set in the engine state and installs and
// uninstalls are refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/engine_state.hpp"
#include "engine/library/library_dir.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"
#include "store/library.hpp"

namespace korvendil::engine {

class Engine;

// Copies of the library's installed games, in game-id order. Under the lock.
std::vector<store::InstalledGame> installed_games_snapshot(const EngineState& state);

// The payload of event 4: {game_id, done, total, finished, error}; game_id
// null and finished true in the final event, error null unless it failed.
json::JsonValue library_move_event(std::optional<std::string_view> game_id, std::uint64_t done, std::uint64_t total,
                                   bool finished, const CoreError* error);

// Checks the folder (`validate_library_dir`), refuses while a change, a task,
// an uninstall or a game runs, adds the new root to the library's roots, and
// when `move_games` is set writes library.json with it and moves each game
// into root/Games (`move_game_folder`: journalled, by a rename, or across
// volumes by a checked copy), then stores the folder in settings.json and
// replies with the settings view. A game whose folder is not its Games folder
// under a known root is not moved. A failure keeps the old folder in the
// settings; games moved before it stay moved.
Result<json::JsonValue> set_library_dir(Engine& engine, std::string_view path_text, bool move_games,
                                        const LibraryDirEnvironment& environment);

}  // namespace korvendil::engine
