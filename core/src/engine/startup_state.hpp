// The first steps of engine start-up: the launcher's folders, and the state
// files read back through the load rule (the file, else its ".bak" copy,
// else the defaults, a damaged file set aside).
#pragma once

#include <cstddef>
#include <filesystem>

#include "clock/clock.hpp"
#include "engine/engine_config.hpp"
#include "engine/engine_state.hpp"
#include "store/library.hpp"

namespace korvendil::engine {

// config, cache, cache/images, logs, config/installs and config/journal, with
// their parents, private to the user; every failure is ignored. The data
// folder and the library folders are not made here.
void create_engine_folders(const EngineConfig& config);

// settings.json and library.json; the library root of those settings is
// added to the library's roots when no root is the same path (nothing is
// written).
void load_settings_and_library(const EngineConfig& config, const clock::Clock& clock, EngineState& state);

// True when a folder path passes through a folder named "WindowsApps" (ASCII
// case ignored; root, "." and ".." are not compared).
bool lies_in_store_package(const std::filesystem::path& install_dir);

// Drops the installed games of an old store package: an install folder that
// cannot be examined (links followed) under "WindowsApps". When any went, the
// count is logged and library.json written (a failure is ignored). Returns
// the number removed.
std::size_t purge_store_package_games(const std::filesystem::path& config_dir, store::LibraryFile& library);

// tasks.json; no tasks by default.
void load_tasks(const EngineConfig& config, const clock::Clock& clock, EngineState& state);

// The news read state, the community state and the presence key (a file
// without a valid key gives none); the presence view starts unavailable.
void load_online_state(const EngineConfig& config, const clock::Clock& clock, EngineState& state);

}  // namespace korvendil::engine
