// The exchange of the game's folder for the unpacked release, under a journal
// in config/journal/<game_id>.json that start-up reads to finish or undo a
// run cut short by a crash. The journal names the release, so that a run cut
// after library.json was written is known as done, and keeps the game's
// previous install record, so that a run undone after the new record was
// written can put the old one back.
#pragma once

#include <filesystem>
#include <string_view>

#include "engine/task_progress.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine {

class Engine;

inline constexpr std::string_view kJournalSwap = "swap";          // the folders are being exchanged
inline constexpr std::string_view kJournalRecorded = "recorded";  // the library knows the new version
inline constexpr std::chrono::milliseconds kGameExitPoll{2000};

// {"stage", "target", "trash", "staging", "release_id"}, and
// "previous_record" when one is given; paths as text with invalid UTF-8
// replaced by U+FFFD.
json::JsonValue journal_json(std::string_view stage, const std::filesystem::path& target,
                             const std::filesystem::path& trash, const std::filesystem::path& staging,
                             std::string_view release_id, const json::JsonValue* previous_record = nullptr);

// Writes the journal as state files are written (folder created, pretty text
// and a final line feed, atomic replacement), without a ".bak" copy.
Result<void> write_journal(const std::filesystem::path& path, const json::JsonValue& journal);

// Waits, polling every 2 s through the engine's waiter, until the game is not
// running. A cancel request ends the wait (false) and deletes `staging`; a
// pause request does not.
bool wait_for_game_exit(Engine& engine, std::string_view game_id, const std::filesystem::path& staging,
                        const TaskControl& control);

// A swap done: the new version is at `target`, the old one (if any) at `trash`.
struct SwapDone {
    std::filesystem::path target;
    std::filesystem::path trash;
    std::filesystem::path staging;  // where the new version came from
    std::filesystem::path journal;
    bool target_existed = false;
};

// Journals the swap (with the game's install record as it reads now, when it
// does, as the previous record), moves the game's folder (if any) to the trash and the
// staging folder to the game's folder. On failure the old folder is back in
// place, the staging folder and the journal are gone: invalid_path "le
// dossier du jeu n'est pas un dossier ordinaire", or the I/O error of the
// journal or of one of the renames.
Result<SwapDone> swap_into_place(const std::filesystem::path& config_dir, const std::filesystem::path& root,
                                 std::string_view game_id, std::string_view release_id,
                                 const std::filesystem::path& staging);

// Puts the old version back after a failed record: deletes the new folder,
// renames the trash back when there was an old one, deletes the journal.
// Every step ignores its own failure.
void undo_swap(const SwapDone& swap);

}  // namespace korvendil::engine
