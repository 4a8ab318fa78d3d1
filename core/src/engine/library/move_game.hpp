// Moving one game's folder into a new library root, under its move journal
// (engine/library/move_journal.hpp): the journal is written before the first
// change to the folders, library.json names the new folder before the old
// one is deleted, and the journal goes last. A kill at any moment leaves a
// state that start-up recovery ends with one whole copy where library.json
// points.
#pragma once

#include <filesystem>

#include "errors/result.hpp"
#include "store/library.hpp"

namespace korvendil::engine {

class Engine;

// Moves `game`'s folder to `target` (root/Games/<game_id>, which must not
// exist), by a rename, or across volumes by a copy into a folder of its own
// beside the target, checked by size and renamed into place, after which the
// old folder is deleted. library.json then names the target. Fails, with the
// game left in its old folder and its journal gone, when the journal cannot
// be written, with "déplacement du jeu" and the rename's error, or with "copie
// du jeu vers le nouveau dossier" and the copy's, the size check's or the
// final rename's error. When library.json cannot be written the move is
// undone and its error returned; should even that fail, the journal stays and
// the engine names the target, for start-up to finish. An old folder that
// cannot be deleted keeps the journal too.
Result<void> move_game_folder(Engine& engine, const store::InstalledGame& game, const std::filesystem::path& target);

}  // namespace korvendil::engine
