// Stopping the engine at exit: the shell's exit handler and tests that start
// and stop many engines in one process. The engine threads are detached and
// end on their own once they see the stop; none is killed.
#pragma once

#include <chrono>

#include "engine/engine.hpp"

namespace korvendil::engine_start {

// Most time the exit waits for the closing presence message.
inline constexpr std::chrono::milliseconds kPresenceCloseWait{2000};

// In order: under the engine lock sets `shutdown` and asks every running task
// to pause; wakes the job worker and the catalogue thread; stops the usage
// statistics (closing the launcher's session when they are on) and wakes
// "kv-mesures"; wakes the presence thread. Returns at once; calling it again
// is harmless.
void stop_engine(engine::Engine& engine);

// Waits at most `timeout` for the presence thread to report its closing
// message done; true when it did.
bool wait_presence_closed(engine::Engine& engine, std::chrono::milliseconds timeout = kPresenceCloseWait);

}  // namespace korvendil::engine_start
