// The commands that drive one game: install (also update and repair) and
// resume, pause and cancel, launch, uninstall, verify, the page-view record
// and the game's folder. The engine operations announce every change as
// "game-changed" before the command answers with the same view.
#pragma once

#include <string_view>

#include "commands/command_context.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::commands {

Result<json::JsonValue> install_game_command(CommandCall& call);
Result<json::JsonValue> resume_task_command(CommandCall& call);
Result<json::JsonValue> pause_task_command(CommandCall& call);
Result<json::JsonValue> cancel_task_command(CommandCall& call);
// Minimises window "main" after a successful launch when `minimize_on_launch`
// was set as the launch began.
Result<json::JsonValue> launch_game_command(CommandCall& call);
Result<json::JsonValue> track_view_command(CommandCall& call);
Result<json::JsonValue> uninstall_game_command(CommandCall& call);
Result<json::JsonValue> verify_game_command(CommandCall& call);
// not_installed "jeu non installé" for an id the library does not hold (by
// exact text, any shape), then `open_folder` of its install folder.
Result<json::JsonValue> open_game_folder_command(CommandCall& call);

// A view of the game's page in the usage counters: invalid_path for a
// malformed id; nothing for a game neither the catalogue nor the library
// knows, or while usage statistics are off.
Result<void> record_game_view(engine::Engine& engine, std::string_view game_id);

}  // namespace korvendil::commands
