// How the page sees one game: the `GameView` {game_id, state, installed, task}
// built from the engine state, and the three operations through which the
// install pipeline reports its phase, stage and progress.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/engine_state.hpp"
#include "json/json.hpp"
#include "telemetry/events.hpp"

namespace korvendil::engine {

class Engine;

// The 13 values of the view's "state".
enum class GameState : std::uint8_t {
    unavailable, not_installed, queued, downloading, paused, verifying, installing,
    installed, running, update_available, broken, failed, revoked,
};

// One game's view for the page: the JSON object {game_id, state, installed, task}.
using GameView = json::JsonValue;

// "unavailable", "not_installed", …
std::string_view game_state_name(GameState state);

// True when `revision` is revoked for the game by its security record in the
// library or, when a catalogue is held, by the catalogue.
bool is_revision_revoked(const EngineState& state, std::string_view game_id, std::uint64_t revision);

// The view's state by the precedence rules: a queued task's phase first, then
// running, revoked, broken, update available, installed, failed, unavailable.
GameState game_state_of(const EngineState& state, std::string_view game_id);

// The game's library entry as the view shows it: 8 members in order.
json::JsonValue installed_game_json(const store::InstalledGame& game);

// The task object, 12 members in order; speed and time left from `progress`.
json::JsonValue task_json(const TaskRecord& task, const TaskProgress* progress);

// {game_id, state, installed, task}. Under the engine lock (the state is
// reachable only through it).
GameView build_game_view(const EngineState& state, std::string_view game_id);

// What a view is made of, read under the engine lock: a game with neither a
// library entry nor a task needs no allocation beyond its id. `view_of` then
// makes the view without the lock, so that thousands of views do not hold it.
struct GameViewParts {
    std::string game_id;
    GameState state = GameState::unavailable;
    json::JsonValue installed;  // null when not installed
    json::JsonValue task;       // null when none
};
GameViewParts game_view_parts(const EngineState& state, std::string_view game_id);
GameView view_of(GameViewParts parts);

// What the views of any number of games are made of, read under the engine
// lock in one walk along the state's tables instead of one search per game:
// the whole parts of every game that has a task, a finished task, a library
// entry or a process, and the library's revoked revisions. Every other game's
// state comes from the catalogue alone, which is never changed in place, so
// its parts are made without the lock.
struct GameViewSnapshot {
    std::shared_ptr<const Catalog> catalog;
    std::vector<std::string> installed_ids;                  // the library's games, byte order
    std::unordered_map<std::string, GameViewParts> held;     // by game id
    std::unordered_map<std::string, std::vector<std::uint64_t>> library_revoked;  // records that revoke some
};
GameViewSnapshot read_game_views(const EngineState& state);

// The same parts as `game_view_parts` on the state the snapshot was read from.
GameViewParts game_view_parts(const GameViewSnapshot& snapshot, std::string_view game_id);

// Sets the phase and counters of the game's queued task and its updated_at,
// saves tasks.json, then sends "game-changed" (both even without a task).
void set_task_phase(Engine& engine, std::string_view game_id, std::string_view phase, std::uint64_t bytes_done,
                    std::uint64_t bytes_total);

// Sets the running task's stage (and when it becomes verify, `verify_started`).
// Nothing is saved or sent.
void set_task_stage(Engine& engine, std::string_view game_id, InstallStage stage);

// One progress report of the running task: folds a speed sample into the
// estimate (weights 0.2 new, 0.8 old) and the time left, keeps the counters,
// and at most every 250 ms sends "game-changed", at most every 5 s saves
// tasks.json (monotonic clock). Nothing happens without a progress entry.
void update_task_progress(Engine& engine, std::string_view game_id, std::uint64_t bytes_done,
                          std::uint64_t bytes_total, std::optional<double> sample);

// The properties of every task usage event: game_id, release_id, version,
// kind, then the caller's own pairs in their order.
telemetry::EventProperties task_event_props(std::string_view game_id, std::string_view release_id,
                                            std::string_view version, std::string_view kind,
                                            telemetry::EventProperties extra);

}  // namespace korvendil::engine
