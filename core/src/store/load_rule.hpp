// How one state file is loaded at start-up, whatever its format: the main
// file, else its ".bak" copy, else the defaults. A file that exists but cannot
// be used, with no usable copy, is set aside under a new name after a warning,
// so that the next save starts afresh and the damaged bytes stay for a person
// to look at. A damaged state file is never deleted nor overwritten.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "clock/clock.hpp"
#include "store/load_outcome.hpp"

namespace korvendil::store {

// `path` with ".bak" appended to its last component: the copy that every
// atomic state write leaves beside the file.
std::filesystem::path backup_path_of(const std::filesystem::path& path);

// Renames `path`, then its ".bak" copy, each when it exists (links followed),
// to its own name + ".corrompu-" + the clock's unix seconds. The rename never
// replaces a file: when that name is taken, "-1", "-2", … is added to it.
// Failures are ignored; the file then stays where it is.
void set_aside_unreadable(const std::filesystem::path& path, const clock::Clock& clock);

// Logs "état local illisible, mis de côté : {path}" as a warning under
// "korvendil_core::store", then `set_aside_unreadable`.
void report_unreadable_state(const std::filesystem::path& path, const clock::Clock& clock);

// The load rule. `read` maps a path to a `LoadOutcome<T>`. The copy's value
// is used when the main file gives none (the main file is left as it is);
// two missing files give the defaults silently; any unreadable one, without
// a loaded value, gives `report_unreadable_state` and the defaults.
template <typename T, typename Reader>
T load_state_file(const std::filesystem::path& path, Reader&& read, T defaults, const clock::Clock& clock) {
    LoadOutcome<T> main = read(path);
    if (main.is_loaded()) return std::move(main).take();
    LoadOutcome<T> copy = read(backup_path_of(path));
    if (copy.is_loaded()) return std::move(copy).take();
    if (!(main.is_absent() && copy.is_absent())) report_unreadable_state(path, clock);
    return defaults;
}

}  // namespace korvendil::store
