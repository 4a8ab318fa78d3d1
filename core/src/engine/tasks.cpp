/*
 * Converts install tasks to JSON and back, stores them in the tasks file, and builds the paths of
 * partial downloads and game folders. save_tasks and tasks_file_holds start from the same
 * tasks_document, which is what makes a byte comparison with the stored file meaningful. On
 * reading, read_tasks_file passes each element through read_task_record, which rejects a task over
 * a required field but lets the optional ones fall back. Release ids become file names, so
 * is_release_id guards both reading and removal.
 */
#include "engine/tasks.hpp"

#include <sys/stat.h>

#include <system_error>

#include "engine/catalog.hpp"
#include "engine/time.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/remove.hpp"
#include "ids/validators.hpp"
#include "log/log.hpp"
#include "store/state_file.hpp"

namespace korvendil::engine {

namespace {

constexpr std::string_view kLogTarget = "korvendil_core::engine";

using json::JsonValue;

// No error is written as null, so the "error" key is present in either case.
JsonValue error_json(const std::optional<CoreError>& error) {
    return error ? errors::core_error_to_json(*error) : json::json_null();
}

std::optional<std::string> string_member(const JsonValue& object, std::string_view key) {
    return json::copy_json_str(object, key);
}

// A missing member, or one that is not an unsigned integer, counts as 0 and does not cost the task
// its place in the list.
std::uint64_t uint_member(const JsonValue& object, std::string_view key) {
    const JsonValue* value = json::get_json_field(object, key);
    const JsonValue::UInt* number = value ? value->as_uint() : nullptr;
    return number ? *number : 0;
}

bool is_task_kind(std::string_view kind) {
    return kind == kKindInstall || kind == kKindUpdate || kind == kKindRepair;
}

// The kind whose code text is `code`; unknown when no kind has it.
ErrorKind error_kind_of_code(std::string_view code) {
    // Relies on the kinds being numbered from 0 without gaps up to kErrorKindCount.
    for (std::size_t i = 0; i < errors::kErrorKindCount; ++i) {
        auto kind = static_cast<ErrorKind>(i);
        if (code == errors::error_kind_code(kind)) return kind;
    }
    return ErrorKind::unknown;
}

// Without a text code there is no error at all. With one, a missing message becomes empty text and
// an unrecognised code becomes ErrorKind::unknown.
std::optional<CoreError> read_task_error(const JsonValue& object) {
    const JsonValue* error = json::get_json_field(object, "error");
    if (!error) return std::nullopt;
    auto code = json::get_json_str(*error, "code");
    if (!code) return std::nullopt;
    auto message = json::copy_json_str(*error, "message");
    return CoreError{message.value_or(std::string{}), error_kind_of_code(*code)};
}

// Ten digits and 22 capitals, the 32 characters of Crockford's base 32. Lowercase letters are
// refused, not folded.
bool is_crockford_char(char c) {
    if (c >= '0' && c <= '9') return true;
    return c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U';
}

}  // namespace

TaskRecord new_task(const CatalogRelease& release, std::string_view kind, bool auto_, const EngineTime& time) {
    // The clock is read once, so created_at and updated_at of a new task are identical.
    std::string now = time.rfc3339_now();
    return TaskRecord{
        .game_id = release.game_id,
        .release_id = release.id,
        .version = release.version,
        .kind = std::string(kind),
        .phase = std::string(kPhaseQueued),
        .bytes_done = 0,
        .bytes_total = release.size,
        .error = std::nullopt,
        .created_at = now,
        .updated_at = now,
        .auto_ = auto_,
    };
}

// The keys must stay in step with read_task_record: renaming a required one here would make it
// reject the saved tasks.
JsonValue task_record_json(const TaskRecord& task) {
    return json::make_json_object({
        {"game_id", json::make_json_string(task.game_id)},
        {"release_id", json::make_json_string(task.release_id)},
        {"version", json::make_json_string(task.version)},
        {"kind", json::make_json_string(task.kind)},
        {"phase", json::make_json_string(task.phase)},
        {"bytes_done", json::json_uint(task.bytes_done)},
        {"bytes_total", json::json_uint(task.bytes_total)},
        {"error", error_json(task.error)},
        {"created_at", json::make_json_string(task.created_at)},
        {"updated_at", json::make_json_string(task.updated_at)},
        {"auto", json::json_bool(task.auto_)},
    });
}

// Seven text members are required: game_id, release_id, version, kind, phase, created_at and
// updated_at. The kind must be one of the three known ones, while the phase is kept as whatever
// text it holds. Byte counts, the error and the auto flag are optional.
std::optional<TaskRecord> read_task_record(const JsonValue& element) {
    if (!element.as_object()) return std::nullopt;
    auto game_id = string_member(element, "game_id");
    if (!game_id || !ids::is_valid_id(*game_id)) return std::nullopt;
    auto release_id = string_member(element, "release_id");
    auto version = string_member(element, "version");
    auto kind = string_member(element, "kind");
    auto phase = string_member(element, "phase");
    if (!release_id || !version || !kind || !is_task_kind(*kind) || !phase) return std::nullopt;
    auto created_at = string_member(element, "created_at");
    auto updated_at = string_member(element, "updated_at");
    if (!created_at || !updated_at) return std::nullopt;
    // The release id names the partial download's files: one that could
    // reach outside the Downloads folder is never used.
    if (!is_release_id(*release_id)) return std::nullopt;
    const JsonValue* auto_member = json::get_json_field(element, "auto");
    const JsonValue::Bool* auto_flag = auto_member ? auto_member->as_bool() : nullptr;
    // The strings are moved out of their optionals, so every check on them has to come before this
    // point.
    return TaskRecord{
        .game_id = std::move(*game_id),
        .release_id = std::move(*release_id),
        .version = std::move(*version),
        .kind = std::move(*kind),
        .phase = std::move(*phase),
        .bytes_done = uint_member(element, "bytes_done"),
        .bytes_total = uint_member(element, "bytes_total"),
        .error = read_task_error(element),
        .created_at = std::move(*created_at),
        .updated_at = std::move(*updated_at),
        .auto_ = auto_flag && *auto_flag,
    };
}

namespace {

JsonValue tasks_document(std::span<const TaskRecord> tasks) {
    JsonValue::Array items;
    items.reserve(tasks.size());
    for (const TaskRecord& task : tasks) items.push_back(task_record_json(task));
    return json::json_array(std::move(items));
}

}  // namespace

// True only if both the file and its ".bak" copy already hold exactly these tasks; a difference in
// either gives false, as does a copy that is absent.
bool tasks_file_holds(const std::filesystem::path& config_dir, std::span<const TaskRecord> tasks) {
    const std::string text = fsutil::json_state_text(tasks_document(tasks));
    const std::filesystem::path file = config_dir / kTasksFileName;
    for (const std::filesystem::path& path : {file, std::filesystem::path(file.native() + ".bak")}) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link fails the regular-file test. The mask
        // 07777 takes in the set-id and sticky bits too: the mode must be exactly 0600, and 0640
        // gives false.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600) return false;
        auto bytes = store::read_state_bytes(path);
        if (!bytes || *bytes != text) return false;
    }
    return true;
}

// A failed write is only logged; the caller gets no sign of it.
void save_tasks(const std::filesystem::path& config_dir, std::span<const TaskRecord> tasks) {
    auto written = fsutil::write_json_atomic(config_dir / kTasksFileName, tasks_document(tasks));
    if (!written)
        log::warning(kLogTarget, "file des tâches non enregistrée : {}", errors::format_core_error(written.error()));
}

store::LoadOutcome<std::vector<TaskRecord>> read_tasks_file(const std::filesystem::path& path) {
    return store::read_state_value<std::vector<TaskRecord>>(
        path, [&](const JsonValue& document) -> std::optional<std::vector<TaskRecord>> {
            const JsonValue::Array* elements = document.as_array();
            // A document that is not an array is refused as a whole, while an empty array is a
            // valid list of no tasks.
            if (!elements) return std::nullopt;
            std::vector<TaskRecord> tasks;
            for (std::size_t i = 0; i < elements->size(); ++i) {
                auto task = read_task_record((*elements)[i]);
                if (task) {
                    tasks.push_back(std::move(*task));
                } else {
                    // The logged index counts from 0 and refers to the place in the file, not in
                    // the resulting list.
                    log::warning(kLogTarget, "tâche illisible ignorée dans {} : élément {}",
                                 fsutil::lossy_path_text(path), i);
                }
            }
            return tasks;
        });
}

// Exactly 26 characters from that alphabet. Neither '/' nor '.' belongs to it, so an accepted id
// cannot form a path that leaves its folder.
bool is_release_id(std::string_view text) {
    if (text.size() != 26) return false;
    for (char c : text)
        if (!is_crockford_char(c)) return false;
    return true;
}

// Does not check the id itself; callers must pass one that is_release_id accepts.
std::filesystem::path partial_download_path(const std::filesystem::path& library_root, std::string_view release_id) {
    std::string name(release_id);
    name += ".zip.part";
    return library_root / "Downloads" / name;
}

std::filesystem::path partial_download_meta_path(const std::filesystem::path& library_root,
                                                 std::string_view release_id) {
    // Only the last extension is replaced: "<id>.zip.part" becomes "<id>.zip.meta".
    return std::filesystem::path(partial_download_path(library_root, release_id)).replace_extension("meta");
}

void remove_partial_download(const std::filesystem::path& library_root, std::string_view release_id) {
    if (!is_release_id(release_id)) return;
    // The meta file goes first, so a stop between the two removals leaves a partial file without
    // its description, not a description of a file that is gone.
    fsutil::remove_file_quietly(partial_download_meta_path(library_root, release_id));
    fsutil::remove_file_quietly(partial_download_path(library_root, release_id));
}

// The install folder must be the game's own "Games/<id>" folder directly under one of the roots. A
// parent, a subfolder or another game's folder gives false, and so does an empty list of roots.
bool game_folder_in_roots(std::span<const std::filesystem::path> roots, std::string_view game_id,
                          const std::filesystem::path& install_dir) {
    for (const auto& root : roots)
        if (fsutil::is_same_path(root / "Games" / std::string(game_id), install_dir)) return true;
    return false;
}

// Success passes through; a failure gains the name of the operation that was under way.
Result<void> uninstall_error(const IoResult<void>& deletion) {
    if (deletion) return {};
    return fail(errors::wrap_io_error("suppression du jeu", deletion.error()));
}

}  // namespace korvendil::engine
