/*
 * Changes the library folder and, when asked, moves the installed games into it one after another.
 * set_library_dir checks the folder, claims the library under the engine lock by setting
 * library_move, and copies what it needs into a MovePlan, so the slow file work runs without the
 * lock. The first failure ends the move, and games already moved are not brought back. Success or
 * failure, finish_library_change then releases the claim and reports the end to the page.
 */
#include "engine/library/library_move.hpp"

#include <sys/stat.h>
#include <system_error>

#include "engine/engine.hpp"
#include "engine/layout.hpp"
#include "engine/library/move_game.hpp"
#include "engine/library/settings_changes.hpp"
#include "engine/library/verify.hpp"
#include "engine/tasks.hpp"
#include "fsutil/paths.hpp"
#include "net/event_sink.hpp"

namespace korvendil::engine {

namespace {

namespace fs = std::filesystem;

// What the move works on, copied under the lock at its start.
struct MovePlan {
    fs::path root;
    // Older roots count too, since games left behind by an earlier change of folder still lie
    // under them.
    std::vector<fs::path> roots;  // the library's roots, the new one included
    std::vector<store::InstalledGame> games;
};

void add_root(std::vector<fs::path>& roots, const fs::path& root) {
    for (const auto& known : roots)
        if (fsutil::is_same_path(known, root)) return;
    roots.push_back(root);
}

Result<void> create_folder(const fs::path& folder, std::string_view context) {
    // A folder that already exists is no error, so choosing the same library again passes.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(errors::wrap_io_error(context, errors::IoError::from_errno(ec.value())));
    return {};
}

Result<void> create_library_folders(const fs::path& root) {
    TRY(create_folder(games_dir(root), "création du dossier des jeux"));
    return create_folder(downloads_dir(root), "création du dossier des téléchargements");
}

// lstat does not follow links, so even a dangling link at the path counts as something there.
bool something_exists_at(const fs::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

Result<void> move_one_game(Engine& engine, const MovePlan& plan, const store::InstalledGame& game) {
    const fs::path target = games_dir(plan.root) / game.game_id;
    // Must come before the test for an existing target, which would refuse a game because of its
    // own folder. It also lets a repeated call after a partial move pass over the games already in
    // place.
    if (fsutil::is_same_path(target, game.install_dir)) return {};
    // An edited library.json must not make the move rename an arbitrary folder.
    if (!game_folder_in_roots(plan.roots, game.game_id, game.install_dir))
        return fail(invalid_path_error("dossier d'installation inattendu : déplacement refusé"));
    if (something_exists_at(target)) return fail(invalid_path_error("un dossier de jeu existe déjà à cet emplacement"));

    return move_game_folder(engine, game, target);
}

Result<void> move_games_into_root(Engine& engine, const MovePlan& plan) {
    // Start-up recovery acts on a move journal only between roots that
    // library.json lists: the new root is written there before any journal.
    {
        // The lock covers this write alone and is free again before the loop, whose moves can take
        // long.
        auto state = engine.lock();
        TRY(store::write_library_file(engine.config.config_dir, state->library));
    }
    const auto total = static_cast<std::uint64_t>(plan.games.size());
    for (std::uint64_t i = 0; i < total; ++i) {
        const auto& game = plan.games[i];
        // Sent before the game is handled, so `done` counts the games before it: three games give
        // 0, 1 and 2 of 3, and the closing 3 of 3 comes from finish_library_change.
        engine.emit(net::kEventLibraryMove, library_move_event(game.game_id, i, total, false, nullptr));
        TRY(move_one_game(engine, plan, game));
    }
    return {};
}

// The last step of every change that got past the checks: the flag goes, the
// new folder is stored when nothing failed, and the page gets the final event.
Result<json::JsonValue> finish_library_change(Engine& engine, std::string_view path_text,
                                              const Result<void>& outcome) {
    json::JsonValue view;
    std::uint64_t installed = 0;
    {
        auto state = engine.lock();
        // Cleared whatever the outcome, since a flag left set would have every later change
        // refused as busy. On success the new folder is stored under the same lock, so no other
        // thread sees the flag down with the old folder still set.
        state->library_move = false;
        if (outcome) {
            // Stores the chosen folder, not the root: library_root appends "KORVENDIL" itself, and
            // a stored root would yield KORVENDIL/KORVENDIL. After a failed outcome the previous
            // folder stays in force.
            state->settings.library_dir = fs::path(std::string(path_text));
            TRY(save_settings(engine.config.config_dir, state->settings));
        }
        (void)store::write_library_file(engine.config.config_dir, state->library);
        view = settings_view_json(state->settings, engine.config.data_dir);
        installed = static_cast<std::uint64_t>(state->library.games.size());
    }
    refresh_broken_games(engine);
    // Both counts are the number of installed games, even after a failure or when no move was
    // asked for; `error` alone tells how the change ended.
    engine.emit(net::kEventLibraryMove,
                library_move_event(std::nullopt, installed, installed, true, outcome ? nullptr : &outcome.error()));
    if (!outcome) return fail(outcome.error());
    return view;
}

}  // namespace

// The caller holds the engine lock. The copies stay valid once it is released, even if the
// library's map changes during the move.
std::vector<store::InstalledGame> installed_games_snapshot(const EngineState& state) {
    std::vector<store::InstalledGame> games;
    games.reserve(state.library.games.size());
    for (const auto& [id, game] : state.library.games) games.push_back(game);
    return games;
}

json::JsonValue library_move_event(std::optional<std::string_view> game_id, std::uint64_t done, std::uint64_t total,
                                   bool finished, const CoreError* error) {
    return json::make_json_object({
        {"game_id", game_id ? json::make_json_string(*game_id) : json::json_null()},
        {"done", json::json_uint(done)},
        {"total", json::json_uint(total)},
        {"finished", json::json_bool(finished)},
        {"error", error ? errors::core_error_to_json(*error) : json::json_null()},
    });
}

Result<json::JsonValue> set_library_dir(Engine& engine, std::string_view path_text, bool move_games,
                                        const LibraryDirEnvironment& environment) {
    // Runs before the lock is taken because it works on the disk; a busy refusal below can
    // therefore leave a newly created root behind, with the library's state unchanged.
    const auto check = TRY(validate_library_dir(engine, path_text, environment));
    MovePlan plan{check.root, {}, {}};
    {
        auto state = engine.lock();
        // The tests and the setting of the flag share one lock, so two calls at once cannot both
        // get through.
        if (state->library_move || !state->tasks.empty())
            return fail(ErrorKind::busy, "attendez la fin des téléchargements");
        // A move must not rename a folder that an uninstall is deleting.
        if (!state->uninstalling.empty())
            return fail(ErrorKind::busy, "attendez la fin de la désinstallation en cours");
        if (!state->running.empty())
            return fail(ErrorKind::game_running, "fermez les jeux en cours avant de déplacer la bibliothèque");
        // From here on every path must reach finish_library_change, which takes the flag down; an
        // early return would leave it set.
        state->library_move = true;
        // Added before the roots are copied, so the plan also accepts games that already lie under
        // the new root.
        add_root(state->library.roots, plan.root);
        plan.roots = state->library.roots;
        plan.games = installed_games_snapshot(*state);
    }
    Result<void> outcome = create_library_folders(plan.root);
    // Without move_games the installed games stay where they are and only the folder setting
    // changes.
    if (outcome && move_games) outcome = move_games_into_root(engine, plan);
    return finish_library_change(engine, path_text, outcome);
}

}  // namespace korvendil::engine
