// What every command receives: the shell's managed state, the application
// handle, where its work runs, and the few things it reads from outside the
// engine (each replaceable, so that tests choose them).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/args.hpp"
#include "commands/command_runtime.hpp"
#include "commands/shell_handle.hpp"
#include "engine/catalog/catalog_sync.hpp"
#include "engine/library/library_dir.hpp"
#include "engine/library/settings_changes.hpp"
#include "json/json.hpp"
#include "main/app_state.hpp"
#include "sysinfo/os_info.hpp"

namespace korvendil::commands {

struct CommandContext {
    const main::ManagedState* state = nullptr;  // AppState and UpdaterHandle, looked up by type
    std::shared_ptr<ShellHandle> shell;          // the application handle; null: not available
    CommandRuntime* runtime = nullptr;

    // The passes of a diagnostics refresh: the catalogue, then news and community.
    engine::CatalogSyncParts catalog_sync;
    // Called when automatic updates are switched on.
    engine::QueueAutoUpdates queue_auto_updates;
    // What the library-folder check reads of the process's surroundings.
    std::function<engine::LibraryDirEnvironment()> library_dir_environment = engine::LibraryDirEnvironment::of_process;
    // The install kind ("appimage", "deb") or none.
    std::function<std::optional<std::string>()> install_kind;
    std::function<sysinfo::OsInfo()> os_info = [] { return sysinfo::read_os_info(); };
};

// One call being carried out: its context, its managed state and its decoded arguments.
struct CommandCall {
    const CommandContext& context;
    std::string_view name;
    std::shared_ptr<main::AppState> app;
    std::shared_ptr<main::UpdaterHandle> updater;
    DecodedArgs args;

    engine::Engine& engine() const { return *app->engine; }
};

}  // namespace korvendil::commands
