// The play-session tracker, the engine thread "kv-jeux". Once a second it
// collects the exit status of the games this launcher started, advances the
// play time of every game that has a session and sends a heartbeat of each
// every 30 s. Every third second it scans the process table: the first scan
// settles the sessions an earlier run left open, and every scan takes over
// installed games started elsewhere and notices when they are gone. When a
// game ends it closes its session, logs it, tells the page ("game-exited",
// "game-changed") and wakes the job worker and presence.
//
// The tracker is the only one that waits for a launched game: nothing else
// may take a game's exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/game_view.hpp"
#include "engine/play/sessions_statistics.hpp"
#include "telemetry/session.hpp"

namespace korvendil::engine {

class Engine;

// The thread's own state between turns.
struct SessionTracker {
    std::filesystem::path proc_root = "/proc";  // where the process table is listed
    std::uint64_t ticks = 0;
    bool first_scan_done = false;
};

// One game that ended during the current turn.
struct ExitedGame {
    std::string game_id;
    std::optional<std::int32_t> exit_code;
    std::optional<telemetry::LauncherTracker> session;
};

// Takes the engine lock, builds the game's view, releases the lock.
GameView game_view_locked(Engine& engine, std::string_view game_id);

// One turn of the tracker, the 1 s sleep before it aside. False, having done
// nothing, when the engine shuts down.
bool session_turn(Engine& engine, SessionTracker& tracker);

// The tracker's loop: sleeps 1 s (through the engine's waiter), then runs a
// turn, until the engine shuts down. Games still running then are not ended.
void track_sessions(Engine& engine, SessionTracker tracker = {});

// The body of "kv-jeux": names the thread, tracks sessions, then lets its
// engine reference go.
void session_thread_main(std::shared_ptr<Engine> engine);

// Starts the detached thread "kv-jeux"; false when it cannot be started.
bool start_session_thread(std::shared_ptr<Engine> engine);

}  // namespace korvendil::engine
