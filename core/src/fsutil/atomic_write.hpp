// Whole-file replacement that survives crashes and power loss: state and cache
// files are written to a temporary file beside the target, flushed, renamed
// over it, and the folder is flushed. State files get a second copy with the
// suffix ".bak" that readers fall back on.
//
// Folders created here get mode 0700 and files mode 0600: state files hold the
// installation keys that identify this launcher to the service.
#pragma once

#include <filesystem>
#include <string_view>

#include "errors/result.hpp"
#include "errors/io_result.hpp"
#include "json/json.hpp"

namespace korvendil::fsutil {

// Creates the folder and every missing ancestor with mode 0700 (the umask
// applies); folders that exist keep their mode. An existing non-folder fails.
IoResult<void> create_private_folders(const std::filesystem::path& folder);

// Replaces the file's contents with `bytes`, atomically and durably. The parent
// folder is created when missing. The bytes go to a temporary file of its own
// ("<name>.<unique hex>.tmp", mode 0600) that is renamed over the target, so a
// failure or a crash leaves the old file or the new one, never a mix, and two
// writers never share a temporary. A failed write removes its temporary file.
// Fails with InvalidInput "chemin sans dossier parent" for "" and "/", and
// for a path that holds a NUL byte.
IoResult<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The bytes `write_json_atomic` writes for `value`: its pretty JSON text and a
// final line feed.
std::string json_state_text(const json::JsonValue& value);

// Writes a state file: its pretty JSON text and a final line feed go to `path`,
// then the same bytes to `path` + ".bak". Failures are wrapped as
// "création du dossier de configuration : …" or "enregistrement de l'état
// local : …" (of kind disk_space on a full disk, else io). A failed ".bak"
// copy does not fail the call; it is logged as a warning.
Result<void> write_json_atomic(const std::filesystem::path& path, const json::JsonValue& value);

// Flushes the folder's entries to disk (a rename is durable only then). Every
// error is ignored; the empty path means the current folder.
void sync_directory(const std::filesystem::path& folder);

}  // namespace korvendil::fsutil
