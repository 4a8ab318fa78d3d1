// Start-up clean-up of what interrupted runs leave in the library roots and
// the launcher's own folders: unpacked releases never swapped in, replaced
// versions never deleted, copies of a library move never renamed in, stale
// partial downloads, and the temporary files of atomic writes cut short.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/tasks.hpp"

namespace korvendil::engine {

// A partial download untouched for longer than this is stale.
inline constexpr std::uint64_t kStaleDownloadSeconds = 604800;  // 7 days

// The folder's entries, in listing order; none when it cannot be listed.
std::optional<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder);

// Empties the root's Games/.staging and Games/.trash, and removes the copies
// of library moves in Games ("<game_id>.copie-<hex>"), each with
// `remove_tree`, except the folders in `keep` (trash folders and copies that
// a kept journal still needs). In Downloads it then deletes as files the
// temporaries of atomic writes (a sidecar's among them), and the entries that
// no task's release id names (the name cut at its first '.') and whose own
// modification time lies more than 7 days before `now`. An entry whose time
// cannot be read or lies in the future stays. Every failure is ignored.
void sweep_library_root(const std::filesystem::path& root, std::span<const TaskRecord> tasks, std::uint64_t now,
                        std::span<const std::filesystem::path> keep = {});

// True for the name an atomic write gives its temporary file beside the
// target: "<name>.<lower-case hex>.tmp" with a non-empty name.
bool is_atomic_write_temporary(std::string_view file_name);

// Deletes the atomic-write temporaries among the folder's regular files
// (links and folders are left alone); failures are ignored.
void sweep_atomic_temporaries(const std::filesystem::path& folder);

}  // namespace korvendil::engine
