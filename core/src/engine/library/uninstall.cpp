/*
 * Removes an installed game in three stages: claim it under the engine lock, delete its folder
 * without the lock, then take the lock again to drop its entry and build the view. The id in
 * `uninstalling` spans the unlocked stage and makes a second uninstall of the game busy. Telemetry
 * and the event come last, outside the lock.
 */
#include "engine/library/uninstall.hpp"

#include <string>
#include <sys/stat.h>

#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "engine/layout.hpp"
#include "engine/library/library_dir.hpp"
#include "engine/tasks.hpp"
#include "fsutil/remove.hpp"
#include "log/log.hpp"
#include "net/event_sink.hpp"
#include "telemetry/activity.hpp"

namespace korvendil::engine {

namespace {

constexpr std::string_view kBusy = "une opération est en cours pour ce jeu";

// The checks made under the lock; on success the game's entry, marked as
// being uninstalled.
Result<store::InstalledGame> claim_for_uninstall(EngineState& state, const std::string& id) {
    if (state.running.contains(id)) return fail(ErrorKind::game_running, "le jeu est en cours d'exécution");
    if (find_task(state, id) != nullptr || state.uninstalling.contains(id) || state.library_move)
        return fail(ErrorKind::busy, std::string(kBusy));
    auto found = state.library.games.find(id);
    if (found == state.library.games.end()) return fail(ErrorKind::not_installed, "jeu non installé");
    // The path comes from the library entry and is about to be deleted recursively, so it must be
    // the game's own folder under a known root.
    if (!game_folder_in_roots(state.library.roots, id, found->second.install_dir))
        return fail(invalid_path_error("dossier d'installation inattendu : suppression refusée"));
    // Marked only after every check has passed, so a refusal leaves no mark to clear.
    state.uninstalling.insert(id);
    return found->second;
}

// Deletes the game's folder; one already gone is fine.
Result<void> delete_game_folder(const std::filesystem::path& install_dir) {
    struct stat st{};
    // `lstat` looks at the link itself: a dangling link is not taken for a folder already gone,
    // and the `stat` below refuses it.
    if (::lstat(install_dir.c_str(), &st) != 0) return {};
    if (::stat(install_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(invalid_path_error("le dossier du jeu n'est pas un dossier ordinaire"));
    return uninstall_error(fsutil::remove_tree(install_dir));
}

}  // namespace

Result<json::JsonValue> uninstall_game(Engine& engine, std::string_view game_id) {
    TRY(check_game_id(game_id));
    if (engine.bundle) return fail(ErrorKind::unknown, std::string(kStoreEditionMessage));
    const std::string id(game_id);
    store::InstalledGame game;
    {
        auto state = engine.lock();
        game = TRY(claim_for_uninstall(*state, id));
    }

    // The mark must be cleared on failure too, or every later attempt would be refused as busy.
    if (auto deleted = delete_game_folder(game.install_dir); !deleted) {
        engine.lock()->uninstalling.erase(id);
        return fail(deleted.error());
    }
    // Only after the folder is gone: a failed deletion keeps the record that `verify_game` reads.
    fsutil::remove_file_quietly(install_record_path(engine.config.config_dir, id));

    json::JsonValue view;
    std::uint64_t installed = 0;
    {
        auto state = engine.lock();
        state->uninstalling.erase(id);
        state->library.games.erase(id);
        state->broken.erase(id);
        state->finished.erase(id);
        TRY(store::write_library_file(engine.config.config_dir, state->library));
        view = build_game_view(*state, id);
        // Counted under the same lock as the removal, so it already excludes this game.
        installed = static_cast<std::uint64_t>(state->library.games.size());
    }
    if (engine.telemetry) {
        telemetry::set_games_installed(*engine.telemetry, installed);
        // Uses the copy taken at the claim, since the library entry no longer exists.
        telemetry::record_game_uninstall(*engine.telemetry, id, game.release_id, game.version);
    }
    log::info("korvendil_core::engine", "jeu désinstallé : {}", id);
    engine.emit(net::kEventGameChanged, view);
    return view;
}

}  // namespace korvendil::engine
