// Start-up end of library moves cut short: every move journal left in
// config/journal is read before the sweeps run, and each game ends in one
// consistent state: library.json names exactly one whole copy of it, the
// other place holds nothing of it, and no copy is left half made.
#pragma once

#include <filesystem>
#include <vector>

#include "store/library.hpp"

namespace korvendil::engine {

// What move recovery leaves for the sweeps.
struct MoveRecovery {
    // Copy folders that a journal kept for the next start still names; the
    // sweep of copies must leave them alone.
    std::vector<std::filesystem::path> kept_copies;
};

// Ends every move journal, in listing order. A journal acts only when it
// reads, its game id (the file stem before ".move.json") is valid and is its
// "game_id", its "from" and "to" are root/Games/<game id> of two roots of
// `library`, its copy folder (for a copy) lies directly in the new root's
// Games with the name of a move copy, and the library names the game at one
// of the two folders; any other journal is deleted and nothing is touched.
//
// The move is finished when the new copy is whole (the rename was done, the
// copy was renamed in, or the old folder was being deleted): `library` names
// the new folder and the old one is deleted. Otherwise it is undone: a copy
// being made is deleted and `library` names the old folder. library.json is
// written when the game's entry changed. The journal is deleted, unless
// library.json or the deletion of the old folder fails; it then stays, for
// the next start to finish.
MoveRecovery recover_move_journals(const std::filesystem::path& config_dir, store::LibraryFile& library);

}  // namespace korvendil::engine
