#include "engine/install/recovery.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "engine/install/pipeline_download.hpp"
#include "engine/install/pipeline_swap.hpp"
#include "engine/install/sweeps.hpp"
#include "engine/layout.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/remove.hpp"
#include "ids/validators.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "store/load_rule.hpp"
#include "store/state_file.hpp"
#include "telemetry/events.hpp"

namespace korvendil::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "korvendil_core::engine";

struct Journal {
    std::string game_id;  // the file stem; valid only when `valid_id`
    bool valid_id = false;
    std::string stage;
    fs::path target;
    fs::path trash;
    fs::path staging;
    std::optional<std::string> release_id;
    std::optional<json::JsonValue> previous_record;  // the game's install record before the swap
};

// The four texts of the journal format, and the release it names when it does.
std::optional<Journal> read_journal(const fs::path& file) {
    auto document = store::read_state_json(file);
    if (!document || !document->as_object()) return std::nullopt;
    auto stage = json::get_json_str(*document, "stage");
    auto target = json::get_json_str(*document, "target");
    auto trash = json::get_json_str(*document, "trash");
    auto staging = json::get_json_str(*document, "staging");
    if (!stage || !target || !trash || !staging) return std::nullopt;
    auto target_path = fsutil::path_from_json_text(*target);
    auto trash_path = fsutil::path_from_json_text(*trash);
    auto staging_path = fsutil::path_from_json_text(*staging);
    if (!target_path || !trash_path || !staging_path) return std::nullopt;
    Journal journal{
        .game_id = file.stem().string(),
        .valid_id = false,
        .stage = std::string(*stage),
        .target = std::move(*target_path),
        .trash = std::move(*trash_path),
        .staging = std::move(*staging_path),
        .release_id = json::copy_json_str(*document, "release_id"),
        .previous_record = std::nullopt,
    };
    if (const auto* previous = json::get_json_field(*document, "previous_record"); previous && previous->as_object()) {
        journal.previous_record = *previous;
    }
    journal.valid_id = ids::is_valid_id(journal.game_id);
    return journal;
}

// True when `path` names an entry directly inside `folder`.
bool directly_inside(const fs::path& path, const fs::path& folder) {
    auto parent = fsutil::parent_folder(path);
    return parent && fsutil::last_component(path) && fsutil::is_same_path(*parent, folder);
}

// The journal's folders are the ones a swap of its game uses under one of
// the library's roots; nothing else is ever renamed or deleted.
bool journal_paths_are_sound(const Journal& journal, const store::LibraryFile& library) {
    if (!journal.valid_id) return false;
    for (const auto& root : library.roots) {
        if (fsutil::is_same_path(journal.target, games_dir(root) / journal.game_id) &&
            directly_inside(journal.trash, trash_dir(root)) && directly_inside(journal.staging, staging_dir(root))) {
            return true;
        }
    }
    return false;
}

bool exists_unfollowed(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool is_folder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

const store::InstalledGame* installed_game(const store::LibraryFile& library, const std::string& game_id) {
    auto found = library.games.find(game_id);
    return found == library.games.end() ? nullptr : &found->second;
}

// The swap had reached the library: it names the journal's release at the
// target, and the target is in place.
bool swap_was_recorded(const Journal& journal, const store::LibraryFile& library) {
    const auto* game = installed_game(library, journal.game_id);
    return journal.release_id && game && game->release_id == *journal.release_id &&
           fsutil::is_same_path(game->install_dir, journal.target) && is_folder(journal.target);
}

std::optional<std::string> install_record_release(const fs::path& record) {
    auto document = store::read_state_json(record);
    if (!document) return std::nullopt;
    return json::copy_json_str(*document, "release_id");
}

// After an undone swap, an install record written for the new release no
// longer describes what is on disk. The record the journal kept from before
// the swap takes its place; without one (or when it cannot be written) the
// record goes, and an installed game is then broken: a repair brings its
// record back.
void drop_stale_install_record(const fs::path& config_dir, const Journal& journal, const store::LibraryFile& library,
                               JournalRecovery& result) {
    if (!journal.release_id) return;
    const auto record = install_record_path(config_dir, journal.game_id);
    if (install_record_release(record) != journal.release_id) return;
    const auto* game = installed_game(library, journal.game_id);
    if (game && game->release_id == *journal.release_id) return;
    if (journal.previous_record && fsutil::write_json_atomic(record, *journal.previous_record)) return;
    fsutil::remove_file_quietly(record);
    fsutil::remove_file_quietly(store::backup_path_of(record));
    if (game) result.broken.insert(journal.game_id);
}

// Puts the old version back from the trash. False when it could not be done.
bool restore_old_version(const Journal& journal) {
    if (exists_unfollowed(journal.target)) (void)fsutil::remove_tree(journal.target);
    return std::rename(journal.trash.c_str(), journal.target.c_str()) == 0;
}

void recover_one(const fs::path& config_dir, const fs::path& file, const store::LibraryFile& library,
                 telemetry::TelemetryContext* statistics, JournalRecovery& result) {
    auto journal = read_journal(file);
    if (!journal) {
        fsutil::remove_file_quietly(file);
        return;
    }
    if (!journal_paths_are_sound(*journal, library)) {
        log::warning(kLogTarget, "journal d'installation ignoré, chemins inattendus : {}", fsutil::lossy_path_text(file));
        fsutil::remove_file_quietly(file);
        return;
    }
    bool recorded = journal->stage == kJournalRecorded;
    if (journal->stage == kJournalSwap) {
        if (statistics) {
            telemetry::record_event(*statistics, "game_install_interrupted",
                                    {{"game_id", json::make_json_string(journal->game_id)}});
        }
        if (swap_was_recorded(*journal, library)) {
            recorded = true;
        } else {
            if (exists_unfollowed(journal->trash) && !restore_old_version(*journal)) {
                log::warning(kLogTarget, "version précédente de {} non remise en place ; nouvel essai au prochain démarrage",
                             journal->game_id);
                (void)fsutil::remove_tree(journal->staging);
                result.broken.insert(journal->game_id);
                result.kept_trash.push_back(journal->trash);
                return;
            }
            drop_stale_install_record(config_dir, *journal, library, result);
        }
    }
    (void)fsutil::remove_tree(journal->staging);
    if (recorded) (void)fsutil::remove_tree(journal->trash);
    fsutil::remove_file_quietly(file);
}

}  // namespace

JournalRecovery recover_journals(const fs::path& config_dir, const store::LibraryFile& library,
                                 telemetry::TelemetryContext* statistics) {
    JournalRecovery result;
    auto entries = folder_entries(journal_dir(config_dir));
    if (!entries) return result;
    for (const auto& entry : *entries) {
        // Library moves keep their own journals here; move recovery ends them.
        if (is_move_journal_name(fsutil::last_component(entry).value_or(""))) continue;
        recover_one(config_dir, entry, library, statistics, result);
    }
    return result;
}

void requeue_interrupted_tasks(std::vector<TaskRecord>& tasks) {
    for (auto& task : tasks) {
        if (task.phase == kPhaseQueued || task.phase == kPhaseDownloading || task.phase == kPhaseVerifying ||
            task.phase == kPhaseInstalling) {
            task.phase = std::string(task.auto_ ? kPhaseQueued : kPhasePaused);
        }
    }
    std::erase_if(tasks, [](const TaskRecord& task) { return task.phase != kPhaseQueued && task.phase != kPhasePaused; });
}

void restore_paused_download_bytes(const fs::path& library_root, std::vector<TaskRecord>& tasks) {
    for (auto& task : tasks) {
        // The release id names the files; one that is not one names none.
        if (task.phase != kPhasePaused || !is_release_id(task.release_id)) continue;
        const auto kept = kept_partial_download(partial_download_path(library_root, task.release_id),
                                                partial_download_meta_path(library_root, task.release_id));
        if (!kept) continue;
        task.bytes_done = kept->bytes;
        task.bytes_total = kept->size;
    }
}

}  // namespace korvendil::engine
