// engine/play runs games: this launch, the desktop opener, and the play-session
// tracker "kv-jeux" with its /proc scan and its statistics. It uses the engine
// model only; children start through the model's `ProcessStarter` seam
// (engine/process_spawn.hpp).
//
// Starting an installed game. Before every start the launcher proves again,
// from the library entry alone, that what it runs is the signed release that
// was installed, and checks the program on disk. The game runs as a child of
// the launcher with a cleaned environment; its `RunningGame` stays in the
// engine state until the play-session tracker sees it end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/game_view.hpp"
#include "engine/process_spawn.hpp"
#include "errors/result.hpp"
#include "telemetry/session.hpp"

namespace korvendil::engine {

class Engine;

// Starts the game and returns its view (state "running"). Fails with
// invalid_path for a malformed id, game_running while it runs, busy while
// its update is verified or installed (or the library is being changed),
// not_installed, revoked, the signature and executable checks' errors, and
// the start's error (`launch_error`). A failure other than game_running or
// busy queues the usage event "game_launch_failed" for an installed game.
Result<GameView> launch_game(Engine& engine, std::string_view game_id);

// Leaves nothing of the launcher's AppImage in a child's environment. When
// the environment has APPIMAGE and an absolute APPDIR D of more than 4 bytes:
// APPIMAGE, APPDIR, OWD, ARGV0 and every APPIMAGE_* variable go; a variable
// whose value mentions D loses its ':'-separated entries that are empty or
// start with D, and goes when it is no list or nothing is left. In every
// case the tester access token KORVENDIL_TEST_ACCESS goes: it is the
// launcher's secret, never a child's.
void clean_child_environment(ChildCommand& command);

// The started child, or the error of a failed start: exe_missing
// "exécutable introuvable" when the program does not exist; exec_not_allowed
// when permission was denied on a volume mounted noexec; otherwise the I/O
// error under the context "lancement du jeu".
Result<std::unique_ptr<ChildProcess>> launch_error(IoResult<std::unique_ptr<ChildProcess>> spawned,
                                                   const std::filesystem::path& working_dir);

// The session clock of a newly started game: none without a session id,
// otherwise the id with both instants now and nothing counted yet.
std::optional<telemetry::LauncherTracker> new_running_game(const std::optional<std::string>& session_id,
                                                           const telemetry::TelemetryTime& time);

}  // namespace korvendil::engine
