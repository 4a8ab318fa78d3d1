// Start-up repair of work that an earlier run left half done: a version swap
// cut short (the journals in config/journal), and the tasks that were running
// when the launcher stopped.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/tasks.hpp"
#include "store/library.hpp"

namespace korvendil::telemetry {
struct TelemetryContext;
}

namespace korvendil::engine {

// What journal recovery leaves for the rest of start-up.
struct JournalRecovery {
    // Games whose folder could not be put back as the library names it (their
    // journal and trash folder are kept for the next start), and games whose
    // install record described a version that is no longer in place.
    std::set<std::string> broken;
    // Trash folders that still hold the only copy of a game's old version;
    // the start-up sweep must leave them alone.
    std::vector<std::filesystem::path> kept_trash;
};

// Finishes or undoes every journalled swap, in listing order, then deletes
// its journal. A journal acts only when its game id (the file stem) is valid,
// its target is root/Games/<game id> of a root of `library`, and its trash
// and staging folders lie directly in that root's Games/.trash and
// Games/.staging; any other journal, and one that does not read, is deleted
// and nothing is touched. A "swap" whose release the library already names at
// an existing target counts as recorded. An undone swap puts back the
// install record the journal kept from before it, in place of one written
// for the undone release. Move journals ("<id>.move.json") are left to move
// recovery. Every failure is ignored, except a restore that fails, which
// keeps the journal and the trash folder. Queues
// "game_install_interrupted" for each interrupted swap when `statistics` is
// given (it does nothing while statistics are off).
JournalRecovery recover_journals(const std::filesystem::path& config_dir, const store::LibraryFile& library,
                                 telemetry::TelemetryContext* statistics);

// Tasks that were running at the previous exit: "queued", "downloading",
// "verifying" and "installing" become "queued" when automatic, else
// "paused"; tasks in any other phase than those two leave the list.
void requeue_interrupted_tasks(std::vector<TaskRecord>& tasks);

// After the re-queue: each paused task whose partial download in
// `library_root` has a matching sidecar (`kept_partial_download`) shows what
// its next resume keeps, the part's length of the announced archive size.
// The progress saved while it ran may be older, or none at all. Other tasks
// stay as they are.
void restore_paused_download_bytes(const std::filesystem::path& library_root, std::vector<TaskRecord>& tasks);

}  // namespace korvendil::engine
