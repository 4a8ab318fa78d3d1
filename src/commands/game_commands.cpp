/*
 * Runs the game commands: installs and task control, launch, removal, verification, folder opening
 * and view counting. Most handlers pass the game id to one engine function and return its result.
 * The handlers that read engine state themselves do so through engine.lock() and copy out what
 * they need, so the lock is not held during the longer call that follows.
 */
#include "commands/game_commands.hpp"

#include <algorithm>

#include "commands/open_folder.hpp"
#include "engine/engine.hpp"
#include "engine/install/queue.hpp"
#include "engine/library/uninstall.hpp"
#include "engine/library/verify.hpp"
#include "engine/play/launch.hpp"
#include "telemetry/activity.hpp"

namespace korvendil::commands {

namespace {

constexpr std::uint8_t kPause = 1;
constexpr std::uint8_t kCancel = 2;

// Either source is enough: an installed game that has left the catalogue is still known, and with
// no catalogue loaded only the library counts.
bool game_known(const engine::EngineState& state, std::string_view game_id) {
    if (state.library.games.contains(std::string(game_id))) return true;
    return state.catalog && std::ranges::find(state.catalog->game_ids, game_id) != state.catalog->game_ids.end();
}

}  // namespace

Result<json::JsonValue> install_game_command(CommandCall& call) {
    return engine::request_install(call.engine(), call.args.text("game_id"));
}

// Resuming is the same request as installing; nothing here tells the two apart.
Result<json::JsonValue> resume_task_command(CommandCall& call) {
    return engine::request_install(call.engine(), call.args.text("game_id"));
}

Result<json::JsonValue> pause_task_command(CommandCall& call) {
    return engine::set_task_control(call.engine(), call.args.text("game_id"), kPause);
}

Result<json::JsonValue> cancel_task_command(CommandCall& call) {
    return engine::set_task_control(call.engine(), call.args.text("game_id"), kCancel);
}

Result<json::JsonValue> launch_game_command(CommandCall& call) {
    auto& engine = call.engine();
    // Read before the launch, so a change of the setting while the game starts has no effect on
    // this call.
    bool minimize = engine.lock()->settings.minimize_on_launch;
    auto view = TRY(engine::launch_game(engine, call.args.text("game_id")));
    // Reached only after a successful launch, since TRY returns on failure. The shell is not
    // checked here, so the command's row has to list StateKind::handle.
    if (minimize) call.context.shell->minimize_main_window();
    return view;
}

Result<json::JsonValue> track_view_command(CommandCall& call) {
    TRY(record_game_view(call.engine(), call.args.text("game_id")));
    return json::json_null();
}

Result<json::JsonValue> uninstall_game_command(CommandCall& call) {
    return engine::uninstall_game(call.engine(), call.args.text("game_id"));
}

Result<json::JsonValue> verify_game_command(CommandCall& call) {
    return engine::verify_game(call.engine(), call.args.text("game_id"));
}

Result<json::JsonValue> open_game_folder_command(CommandCall& call) {
    auto& engine = call.engine();
    std::filesystem::path folder;
    {
        // The inner block ends the lock before open_folder runs, which is why the path is copied
        // out.
        auto state = engine.lock();
        auto found = state->library.games.find(call.args.text("game_id"));
        if (found == state->library.games.end()) return fail(ErrorKind::not_installed, "jeu non installé");
        folder = found->second.install_dir;
    }
    return open_folder(engine, folder);
}

Result<void> record_game_view(engine::Engine& engine, std::string_view game_id) {
    // A malformed id is an error, but an unknown game or absent telemetry is a success that
    // records nothing.
    TRY(engine::check_game_id(game_id));
    if (!game_known(*engine.lock(), game_id) || engine.telemetry == nullptr) return {};
    telemetry::record_game_view(*engine.telemetry, game_id);
    return {};
}

}  // namespace korvendil::commands
