#include "engine/library/move_game.hpp"

#include <string_view>

#include "engine/engine.hpp"
#include "engine/layout.hpp"
#include "engine/library/library_move_copy.hpp"
#include "engine/library/move_journal.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/remove.hpp"
#include "fsutil/system_calls.hpp"
#include "fsutil/temp_name.hpp"
#include "log/log.hpp"

namespace korvendil::engine {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCopyContext = "copie du jeu vers le nouveau dossier";
constexpr std::string_view kLogTarget = "korvendil_core::engine";

IoResult<void> rename_path(const fs::path& from, const fs::path& to) {
    if (fsutil::system_calls().rename(from.c_str(), to.c_str()) != 0) return last_io_error();
    return {};
}

// A move that changed nothing on disk, or was undone: its journal goes.
void drop_journal(Engine& engine, const MoveJournal& journal) {
    fsutil::remove_file_quietly(move_journal_path(engine.config.config_dir, journal.game_id));
}

// Points the game's entry at `folder` in memory and writes library.json.
Result<void> name_folder(Engine& engine, const std::string& game_id, const fs::path& folder) {
    auto state = engine.lock();
    auto game = state->library.games.find(game_id);
    if (game != state->library.games.end()) game->second.install_dir = folder;
    return store::write_library_file(engine.config.config_dir, state->library);
}

// Brings the game back to its old folder after library.json could not name
// the new one. The whole copy first leaves the target by a rename, so that a
// kill never leaves a partial copy at the target. False when the folders
// could not be put back; the engine then names the target.
bool undo_move(Engine& engine, const MoveJournal& journal) {
    bool undone = false;
    if (journal.method == MoveMethod::rename) {
        undone = rename_path(journal.to, journal.from).has_value();
    } else if (rename_path(journal.to, *journal.copy)) {
        (void)fsutil::remove_tree(*journal.copy);
        undone = true;
    }
    auto state = engine.lock();
    auto game = state->library.games.find(journal.game_id);
    if (game != state->library.games.end()) game->second.install_dir = undone ? journal.from : journal.to;
    return undone;
}

// The new folder holds the whole game: library.json names it, then the old
// folder and the journal go.
Result<void> settle_move(Engine& engine, MoveJournal journal) {
    fsutil::sync_directory(journal.to.parent_path());
    if (auto named = name_folder(engine, journal.game_id, journal.to); !named) {
        if (undo_move(engine, journal)) drop_journal(engine, journal);
        return fail(std::move(named).error());
    }
    if (journal.method == MoveMethod::copy) {
        journal.step = MoveStep::remove_old;
        (void)write_move_journal(engine.config.config_dir, journal);
        if (!fsutil::remove_tree(journal.from)) {
            log::warning(kLogTarget, "ancien dossier de {} non supprimé ; nouvel essai au prochain démarrage",
                         journal.game_id);
            return {};
        }
    }
    drop_journal(engine, journal);
    return {};
}

// Across volumes: the copy goes to a folder of its own beside the target, is
// flushed, checked by size and renamed into place.
Result<void> copy_across_volumes(Engine& engine, MoveJournal journal) {
    journal.method = MoveMethod::copy;
    journal.step = MoveStep::copy;
    journal.copy = move_copy_path(journal.to, fsutil::unique_temp_name());
    const fs::path& copy = *journal.copy;
    auto give_up = [&](const errors::IoError& error) {
        (void)fsutil::remove_tree(copy);
        drop_journal(engine, journal);
        return fail(errors::wrap_io_error(kCopyContext, error));
    };
    if (auto written = write_move_journal(engine.config.config_dir, journal); !written) {
        drop_journal(engine, journal);
        return fail(std::move(written).error());
    }
    if (auto copied = copy_dir_recursive(journal.from, copy); !copied) return give_up(copied.error());
    if (dir_size(copy) != dir_size(journal.from)) return give_up(errors::IoError::of_kind(errors::IoErrorKind::Other));
    if (auto renamed = rename_path(copy, journal.to); !renamed) return give_up(renamed.error());
    return settle_move(engine, std::move(journal));
}

}  // namespace

Result<void> move_game_folder(Engine& engine, const store::InstalledGame& game, const fs::path& target) {
    MoveJournal journal{
        .game_id = game.game_id,
        .from = game.install_dir,
        .to = target,
        .method = MoveMethod::rename,
        .step = MoveStep::rename,
        .copy = std::nullopt,
    };
    TRY(write_move_journal(engine.config.config_dir, journal));
    auto renamed = rename_path(journal.from, journal.to);
    if (renamed) return settle_move(engine, std::move(journal));
    if (is_cross_device(renamed.error())) return copy_across_volumes(engine, std::move(journal));
    drop_journal(engine, journal);
    return fail(errors::wrap_io_error("déplacement du jeu", renamed.error()));
}

}  // namespace korvendil::engine
