// The rules a folder chosen by the user must pass before it becomes the
// library folder: a local absolute path, not on a network or optical volume,
// outside the launcher's own program folder and the Windows folder. The check
// also prepares the folder: it creates the library root "KORVENDIL" in it,
// proves that it can write there and that programs may run from its volume.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/library/mount_table.hpp"
#include "errors/result.hpp"

namespace korvendil::engine {

class Engine;

// The library root's name inside the chosen folder.
inline constexpr const char* kLibraryRootName = "KORVENDIL";

// The refusal of library changes in the store edition, whose games the store installs.
inline constexpr std::string_view kStoreEditionMessage =
    "édition Microsoft Store : les jeux sont installés et mis à jour par le Microsoft Store";

// What the check reads from the process's surroundings, handed in so that tests
// choose it.
struct LibraryDirEnvironment {
    std::filesystem::path mount_table = kProcessMountTable;
    std::optional<std::string> windir;  // the variable WINDIR; none when unset
    // The name part of the write probe ".ecriture-<name>".
    std::function<std::string()> temp_name;

    // The running process's: its own mount table, its WINDIR, fresh unique names.
    static LibraryDirEnvironment of_process();
};

struct LibraryDirCheck {
    std::filesystem::path root;   // the chosen folder joined with "KORVENDIL"; it exists
    std::uint64_t free_bytes = 0; // free to unprivileged users on its volume; 0 when unknown
};

// Checks the chosen folder and prepares its library root; the first refusal,
// in this order: store edition (unknown); not a local absolute path, or one
// holding "." or ".." (invalid_path); network or optical volume, or nothing
// of the path exists (invalid_path); inside the program folder or the
// Windows folder (invalid_path); the root cannot be created (io, disk_space);
// the root is no folder, or an existing one that another user owns or others
// may write (invalid_path); the probe cannot be written (io, disk_space); the
// volume is mounted noexec (exec_not_allowed). Takes no engine lock.
Result<LibraryDirCheck> validate_library_dir(const Engine& engine, std::string_view path_text,
                                             const LibraryDirEnvironment& environment);

// True when `path` is `folder` or lies inside it, compared lexically by
// components; never for a path holding ".." (or a leading "."), nor for an
// empty folder.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// A refusal of kind invalid_path with the message.
CoreError invalid_path_error(std::string_view message);

// "création du dossier : …" (io, or disk_space on a full volume).
CoreError mkdir_error(const errors::IoError& error);

// "écriture dans le dossier : …" (io, or disk_space on a full volume).
CoreError write_probe_error(const errors::IoError& error);

}  // namespace korvendil::engine
