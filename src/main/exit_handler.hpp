// Exit handling: when the shell's run loop ends (the last window closed, or
// SIGTERM / SIGINT), the engine's work stops in order so that the next start
// finds consistent state. Running tasks are asked to pause (never cancelled),
// the usage-statistics session is closed and saved, and the presence loop
// sends its closing message, awaited for at most 2 s.
//
// Locks are taken one at a time, never nested: the engine lock, the
// statistics lock, the presence signal's lock. No thread is joined.
#pragma once

#include <chrono>
#include <memory>

#include "engine_start/stop_engine.hpp"
#include "main/app_state.hpp"
#include "main/platform/shell.hpp"

namespace korvendil::main {

using engine_start::kPresenceCloseWait;

// The exit steps for `app` (none: only the stop line is logged).
void run_exit_steps(const std::shared_ptr<AppState>& app);

// Acts on `RunEvent::exit` only, with the `AppState` registered in `state`.
void on_run_event(ManagedState& state, platform::RunEvent event);

}  // namespace korvendil::main
