// The launcher's entry point: the gamescope fix before any thread starts, the
// application context built on its own thread, then the shell's registrations
// in their order and its event loop on the main thread.
#pragma once

#include <functional>

#include "errors/result.hpp"
#include "main/app_context.hpp"
#include "main/gamescope.hpp"
#include "main/platform/shell.hpp"

namespace korvendil::main {

inline constexpr std::size_t kContextThreadStack = 8388608;  // 8 MiB

// What the later parts of the shell plug in; each may be left empty.
struct RunAppParts {
    std::function<void(platform::Shell&)> on_second_instance;  // default: `single_instance_callback`
    platform::AsyncSchemeHandler asset_scheme;                 // the image scheme; empty: 404
    platform::CommandHandler commands;                         // the command dispatch; empty: every name unknown
    platform::SetupHook setup;                                 // the setup step
    platform::RunEventHandler on_run_event;                    // exit handling
};

// Brings window "main" forward: leave the minimised state, show, take the focus.
void single_instance_callback(platform::Shell& shell);

// Runs `build` on a new thread with an 8 MiB stack and waits for it. Fails when
// the thread cannot be made or the build fails.
Result<AppContext> build_context_on_thread(std::function<Result<AppContext>()> build);

// The shell's settings for the context and the parts, in the registration order.
platform::ShellConfig shell_config_for(const AppContext& context, RunAppParts parts);

// Applies the gamescope fix, builds the context, runs the shell; returns the
// process's exit status. Every start-up failure prints a French message on
// standard error and returns 1.
int run_app(int argc, char** argv, const platform::AssetTable& assets, RunAppParts parts,
            const EnvironmentAccess& env = process_environment());

}  // namespace korvendil::main
