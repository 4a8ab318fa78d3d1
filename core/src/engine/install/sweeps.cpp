/*
 * Deletes leftovers by place, name and age. Each sweep first lists a folder in full through
 * folder_entries, then decides entry by entry, so deletions never disturb a listing in progress.
 * Staging, trash and move copies go as whole trees, with the caller's keep list sparing the last
 * two; downloads are judged by task, age and temporary name. The keep and task lists must
 * therefore be complete before sweep_library_root runs.
 */
#include "engine/install/sweeps.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "engine/layout.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/remove.hpp"

namespace korvendil::engine {

namespace fs = std::filesystem;

namespace {

bool is_kept(const fs::path& entry, std::span<const fs::path> keep) {
    return std::ranges::any_of(keep, [&](const fs::path& p) { return fsutil::is_same_path(p, entry); });
}

void empty_folder(const fs::path& folder, std::span<const fs::path> keep) {
    auto entries = folder_entries(folder);
    if (!entries) return;
    for (const auto& entry : *entries)
        if (!is_kept(entry, keep)) (void)fsutil::remove_tree(entry);
}

void remove_move_copies(const fs::path& games, std::span<const fs::path> keep) {
    auto entries = folder_entries(games);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const auto name = fsutil::last_component(entry);
        if (name && is_move_copy_name(*name) && !is_kept(entry, keep)) (void)fsutil::remove_tree(entry);
    }
}

// lstat looks at the entry itself, so a link to a regular file does not count as one.
bool is_regular_unfollowed(const fs::path& entry) {
    struct stat info {};
    return ::lstat(entry.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A file named "r1.part.json" yields "r1"; a name without a dot is compared whole, since substr
// then takes everything.
bool names_a_task_release(std::string_view file_name, std::span<const TaskRecord> tasks) {
    const std::string_view stem = file_name.substr(0, file_name.find('.'));
    return std::ranges::any_of(tasks, [&](const TaskRecord& task) { return task.release_id == stem; });
}

// The test modified < now comes first because the subtraction is unsigned and would wrap for a
// future time. An age of exactly 604800 seconds is not yet stale; 604801 is.
bool is_stale(const fs::path& entry, std::uint64_t now) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return false;
    const auto modified = static_cast<std::uint64_t>(info.st_mtim.tv_sec);
    return modified < now && now - modified > kStaleDownloadSeconds;
}

bool is_lower_hex(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::optional<std::vector<fs::path>> folder_entries(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    std::vector<fs::path> entries;
    // A listing that fails midway still returns the entries read so far; only a folder that cannot
    // be opened gives none.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        entries.push_back(it->path());
    }
    return entries;
}

void sweep_library_root(const fs::path& root, std::span<const TaskRecord> tasks, std::uint64_t now,
                        std::span<const fs::path> keep) {
    // Staging gets an empty keep list: nothing in it is spared, whatever the caller passes.
    empty_folder(staging_dir(root), {});
    empty_folder(trash_dir(root), keep);
    remove_move_copies(games_dir(root), keep);
    auto downloads = folder_entries(downloads_dir(root));
    if (!downloads) return;
    for (const auto& entry : *downloads) {
        const auto name = fsutil::last_component(entry);
        if (!name) continue;
        // A temporary outlives the write that made it: no task needs it.
        const bool temporary = is_atomic_write_temporary(*name) && is_regular_unfollowed(entry);
        // A temporary goes at once, even when a task names its release. Anything else must be both
        // unnamed and stale.
        if (!temporary && (names_a_task_release(*name, tasks) || !is_stale(entry, now))) continue;
        (void)::unlink(entry.c_str());
    }
}

bool is_atomic_write_temporary(std::string_view file_name) {
    constexpr std::string_view suffix = ".tmp";
    if (!file_name.ends_with(suffix)) return false;
    const std::string_view rest = file_name.substr(0, file_name.size() - suffix.size());
    // For "a.json.1f.tmp" the rest is "a.json.1f" and the part after its last dot, "1f", is hex,
    // so it matches. ".1f.tmp" has its dot at 0, meaning an empty name, and does not.
    const auto dot = rest.rfind('.');
    return dot != std::string_view::npos && dot > 0 && is_lower_hex(rest.substr(dot + 1));
}

void sweep_atomic_temporaries(const fs::path& folder) {
    auto entries = folder_entries(folder);
    if (!entries) return;
    for (const auto& entry : *entries) {
        const auto name = fsutil::last_component(entry);
        if (name && is_atomic_write_temporary(*name) && is_regular_unfollowed(entry)) (void)::unlink(entry.c_str());
    }
}

}  // namespace korvendil::engine
