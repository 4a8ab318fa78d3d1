#include "engine/library/move_recovery.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/install/sweeps.hpp"
#include "engine/layout.hpp"
#include "engine/library/move_journal.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/remove.hpp"
#include "ids/validators.hpp"
#include "log/log.hpp"

namespace korvendil::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "korvendil_core::engine";
constexpr std::string_view kMoveJournalSuffix = ".move.json";

bool exists_unfollowed(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool is_folder_unfollowed(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The game id the file name stands for: the name before ".move.json".
std::string stem_game_id(const fs::path& file) {
    const auto name = fsutil::last_component(file).value_or("");
    if (!is_move_journal_name(name)) return {};
    return name.substr(0, name.size() - kMoveJournalSuffix.size());
}

// The root whose Games/<game id> is `folder`; none when no root has it.
std::optional<fs::path> root_of_game_folder(const store::LibraryFile& library, const std::string& game_id,
                                            const fs::path& folder) {
    for (const auto& root : library.roots)
        if (fsutil::is_same_path(folder, games_dir(root) / game_id)) return root;
    return std::nullopt;
}

// The journal's folders are those a move of its game uses between two of
// the library's roots; nothing else is ever renamed or deleted.
bool move_paths_are_sound(const MoveJournal& journal, const fs::path& file, const store::LibraryFile& library) {
    if (!ids::is_valid_id(journal.game_id) || stem_game_id(file) != journal.game_id) return false;
    const auto from_root = root_of_game_folder(library, journal.game_id, journal.from);
    const auto to_root = root_of_game_folder(library, journal.game_id, journal.to);
    if (!from_root || !to_root || fsutil::is_same_path(journal.from, journal.to)) return false;
    if (journal.copy) {
        const auto parent = fsutil::parent_folder(*journal.copy);
        const auto name = fsutil::last_component(*journal.copy);
        if (!parent || !name || !fsutil::is_same_path(*parent, games_dir(*to_root)) ||
            !name->starts_with(journal.game_id + ".") || !is_move_copy_name(*name)) {
            return false;
        }
    }
    return true;
}

// True when the new place holds the whole game: the rename was done, the
// copy was renamed in, or the old folder was being deleted (which starts
// only once library.json names the new one).
bool new_copy_is_whole(const MoveJournal& journal) {
    switch (journal.step) {
        case MoveStep::rename: return !exists_unfollowed(journal.from) && is_folder_unfollowed(journal.to);
        case MoveStep::copy: return !exists_unfollowed(*journal.copy) && is_folder_unfollowed(journal.to);
        case MoveStep::remove_old: return true;
    }
    return false;
}

// Points the game's entry at `folder` in memory, and writes library.json
// when that changed it. False when the write failed.
bool name_folder(const fs::path& config_dir, store::LibraryFile& library, const std::string& game_id,
                 const fs::path& folder) {
    auto& game = library.games.at(game_id);
    if (game.install_dir == folder) return true;
    game.install_dir = folder;
    return store::write_library_file(config_dir, library).has_value();
}

void keep_journal(const MoveJournal& journal, MoveRecovery& result) {
    log::warning(kLogTarget, "déplacement de {} non terminé ; nouvel essai au prochain démarrage", journal.game_id);
    if (journal.copy) result.kept_copies.push_back(*journal.copy);
}

void recover_one_move(const fs::path& config_dir, const fs::path& file, store::LibraryFile& library,
                      MoveRecovery& result) {
    auto journal = read_move_journal(file);
    if (!journal) {
        fsutil::remove_file_quietly(file);
        return;
    }
    const auto game = library.games.find(journal->game_id);
    if (!move_paths_are_sound(*journal, file, library) || game == library.games.end() ||
        (!fsutil::is_same_path(game->second.install_dir, journal->from) &&
         !fsutil::is_same_path(game->second.install_dir, journal->to))) {
        log::warning(kLogTarget, "journal de déplacement ignoré, chemins inattendus : {}",
                     fsutil::lossy_path_text(file));
        fsutil::remove_file_quietly(file);
        return;
    }
    if (new_copy_is_whole(*journal)) {
        if (!name_folder(config_dir, library, journal->game_id, journal->to)) return keep_journal(*journal, result);
        if (journal->method == MoveMethod::copy && !fsutil::remove_tree(journal->from)) {
            return keep_journal(*journal, result);
        }
    } else {
        if (journal->copy) (void)fsutil::remove_tree(*journal->copy);
        if (!name_folder(config_dir, library, journal->game_id, journal->from)) return keep_journal(*journal, result);
    }
    fsutil::remove_file_quietly(file);
}

}  // namespace

MoveRecovery recover_move_journals(const fs::path& config_dir, store::LibraryFile& library) {
    MoveRecovery result;
    auto entries = folder_entries(journal_dir(config_dir));
    if (!entries) return result;
    for (const auto& entry : *entries) {
        if (is_move_journal_name(fsutil::last_component(entry).value_or(""))) {
            recover_one_move(config_dir, entry, library, result);
        }
    }
    return result;
}

}  // namespace korvendil::engine
