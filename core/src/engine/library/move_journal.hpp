// The journal of one game's library move, config/journal/<game_id>.move.json,
// written before the first change to the game's folders and deleted once
// library.json names the new place, so that start-up can end a move cut
// short (engine/library/move_recovery.hpp). It names the game, its old and
// new folder, the method (a rename on one volume, a copy across volumes, with
// the folder the copy goes to) and the step the move has reached:
//
//   {"game_id", "from", "to", "method": "rename" | "copy",
//    "step": "rename" | "copy" | "delete", "copy": path or null}
//
// "rename": the old folder is being renamed to the new one. "copy": the game
// is being copied into "copy", which is then renamed to the new folder.
// "delete": library.json names the new folder and the old one is being
// deleted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine {

enum class MoveMethod { rename, copy };
enum class MoveStep { rename, copy, remove_old };

struct MoveJournal {
    std::string game_id;
    std::filesystem::path from;  // the game's folder before the move
    std::filesystem::path to;    // root/Games/<game_id> of the new root
    MoveMethod method = MoveMethod::rename;
    MoveStep step = MoveStep::rename;
    std::optional<std::filesystem::path> copy;  // the copy's folder, for the copy method

    friend bool operator==(const MoveJournal&, const MoveJournal&) = default;
};

// The journal as JSON; paths as text with invalid UTF-8 replaced by U+FFFD.
json::JsonValue move_journal_json(const MoveJournal& journal);

// The journal file read back; none when it does not read as a state file, or
// when a member is missing, of the wrong type or an unknown name, or the
// method and step do not go together ("rename" with "rename"; "copy" with
// "copy" or "delete" and a copy folder).
std::optional<MoveJournal> read_move_journal(const std::filesystem::path& file);

// Writes the game's journal (`move_journal_path`) the way install journals
// are written: atomically, pretty, with a final line feed, no ".bak" copy.
Result<void> write_move_journal(const std::filesystem::path& config_dir, const MoveJournal& journal);

}  // namespace korvendil::engine
