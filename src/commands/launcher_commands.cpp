/*
 * Fills one command context with the process state, the shell handle, the runtime and the engine's
 * sync functions, then builds the shell's command handler from it. The shell handle starts empty:
 * until `attach` is called, commands minimise nothing and get no folder chooser.
 */
#include "commands/launcher_commands.hpp"

#include "commands/dispatch.hpp"
#include "engine/catalog/auto_update.hpp"
#include "engine/news/news_sync.hpp"
#include "engine_community/community_sync.hpp"
#include "main/install_kind.hpp"

namespace korvendil::commands {

namespace {

constexpr std::size_t kWorkers = 0;  // the shell's own pool threads carry the tasks
constexpr std::size_t kBlockingThreads = 16;

}  // namespace

LauncherCommands::LauncherCommands()
    : shell_(std::make_shared<PlatformShellHandle>()), runtime_(kWorkers, kBlockingThreads) {
    context_.state = &main::managed_state();
    context_.shell = shell_;
    // The context points at this object's own runtime, so a copied object would keep the address
    // of the first one's.
    context_.runtime = &runtime_;
    context_.catalog_sync = {engine::CatalogEnvironment::of_process(), engine::news::sync_news,
                             engine_community::sync_community};
    context_.queue_auto_updates = engine::queue_auto_updates;
    context_.install_kind = [] { return main::install_kind(main::process_environment()); };
}

main::platform::CommandHandler LauncherCommands::handler() const { return make_command_handler(context_); }

LauncherCommands& launcher_commands() {
    // Created on the first call and never deleted, so no destructor takes the runtime from work
    // still running at exit.
    static auto* commands = new LauncherCommands();
    return *commands;
}

}  // namespace korvendil::commands
