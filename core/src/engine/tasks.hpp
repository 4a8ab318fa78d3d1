// Install, update and repair tasks: the record of one task, the queue's file
// tasks.json in the config folder, and the small file helpers that tasks and
// the uninstall share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.hpp"
#include "errors/io_result.hpp"
#include "json/json.hpp"
#include "store/load_outcome.hpp"

namespace korvendil::engine {

struct CatalogRelease;
struct EngineTime;

// Kinds: "install" (not in the library), "update" (in it), "repair" (in it and broken).
inline constexpr std::string_view kKindInstall = "install";
inline constexpr std::string_view kKindUpdate = "update";
inline constexpr std::string_view kKindRepair = "repair";

// Phases in the queue, then phases of a finished task.
inline constexpr std::string_view kPhaseQueued = "queued";
inline constexpr std::string_view kPhaseDownloading = "downloading";
inline constexpr std::string_view kPhaseVerifying = "verifying";
inline constexpr std::string_view kPhaseInstalling = "installing";
inline constexpr std::string_view kPhasePaused = "paused";
inline constexpr std::string_view kPhaseCompleted = "completed";
inline constexpr std::string_view kPhaseFailed = "failed";
inline constexpr std::string_view kPhaseCancelled = "cancelled";

// One task; the members in the order of tasks.json.
struct TaskRecord {
    std::string game_id;
    std::string release_id;
    std::string version;
    std::string kind;
    std::string phase;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    std::optional<CoreError> error;
    std::string created_at;  // RFC 3339 UTC
    std::string updated_at;  // RFC 3339 UTC
    bool auto_ = false;      // "auto": queued by the automatic updates

    friend bool operator==(const TaskRecord&, const TaskRecord&) = default;
};

// The file's name in the config folder.
inline constexpr const char* kTasksFileName = "tasks.json";

// A task for `release`, phase "queued", nothing done out of the release's
// size, created and updated now.
TaskRecord new_task(const CatalogRelease& release, std::string_view kind, bool auto_, const EngineTime& time);

// The task's object with its 11 members in order, as tasks.json holds it.
json::JsonValue task_record_json(const TaskRecord& task);

// The record an element of tasks.json gives, or none when it breaks the
// element rule (and must not be used: its id or paths could not be trusted).
std::optional<TaskRecord> read_task_record(const json::JsonValue& element);

// Writes the queue to tasks.json in `config_dir` (pretty, with its ".bak"
// copy). A failure is only logged: the queue in memory stays authoritative.
// Called with the engine lock held.
void save_tasks(const std::filesystem::path& config_dir, std::span<const TaskRecord> tasks);

// Whether tasks.json in `config_dir` and its ".bak" are private (0600) regular
// files that already hold the very bytes `save_tasks` would write for `tasks`.
bool tasks_file_holds(const std::filesystem::path& config_dir, std::span<const TaskRecord> tasks);

// tasks.json through the common read step of state files (64 MiB at most):
// Unreadable unless it is a JSON array; elements that break the element rule
// are dropped with a warning, the others keep their order.
store::LoadOutcome<std::vector<TaskRecord>> read_tasks_file(const std::filesystem::path& path);

// True for 26 bytes of Crockford base 32 (digits, capitals but I, L, O, U).
bool is_release_id(std::string_view text);

// root/"Downloads"/"<release_id>.zip.part" and its sidecar ".zip.meta".
std::filesystem::path partial_download_path(const std::filesystem::path& library_root, std::string_view release_id);
std::filesystem::path partial_download_meta_path(const std::filesystem::path& library_root,
                                                 std::string_view release_id);

// Deletes a release's partial download and its sidecar, ignoring failures.
// Does nothing unless `release_id` passes `is_release_id`, so the paths never
// leave the Downloads folder.
void remove_partial_download(const std::filesystem::path& library_root, std::string_view release_id);

// True when, for one of the roots, root/"Games"/game_id is the same path as
// `install_dir`; the uninstall deletes no other folder.
bool game_folder_in_roots(std::span<const std::filesystem::path> roots, std::string_view game_id,
                          const std::filesystem::path& install_dir);

// A failed deletion as "suppression du jeu : …" (disk_space or io); success passes.
Result<void> uninstall_error(const IoResult<void>& deletion);

}  // namespace korvendil::engine
