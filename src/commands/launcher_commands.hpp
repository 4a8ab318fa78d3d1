// The command layer of the running launcher: its runtime and its context over
// the process's managed state, made once and kept for the life of the process
// (command work may still run while the process ends).
#pragma once

#include "commands/command_context.hpp"
#include "main/platform/shell.hpp"

namespace korvendil::commands {

class LauncherCommands {
public:
    LauncherCommands();
    LauncherCommands(const LauncherCommands&) = delete;
    LauncherCommands& operator=(const LauncherCommands&) = delete;

    // The shell's command handler (`RunAppParts::commands`).
    main::platform::CommandHandler handler() const;
    // Gives the commands the application handle; called from the setup step.
    void attach(main::platform::Shell& shell) { shell_->attach(shell); }

    const CommandContext& context() const { return context_; }

private:
    std::shared_ptr<PlatformShellHandle> shell_;
    CommandRuntime runtime_;
    CommandContext context_;
};

// The process's command layer; never destroyed.
LauncherCommands& launcher_commands();

}  // namespace korvendil::commands
