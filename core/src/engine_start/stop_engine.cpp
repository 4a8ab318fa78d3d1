/*
 * Asks a running engine to stop without waiting for it, and offers a separate, time-limited wait
 * for the presence thread's closing.
 */
#include "engine_start/stop_engine.hpp"

#include "telemetry/context.hpp"
#include "telemetry/session_ops.hpp"

namespace korvendil::engine_start {

void stop_engine(engine::Engine& engine) {
    {
        // The flag and the pause requests are set before any wake, and the lock is released first,
        // so woken threads can take it and see them.
        auto state = engine.lock();
        state->shutdown = true;
        for (auto& [game_id, progress] : state->progress) progress.control->store(engine::kTaskPause);
    }
    engine::wake_worker(engine);
    engine::request_catalog_sync(engine);
    if (engine.telemetry) telemetry::stop_telemetry(*engine.telemetry);
    engine::wake_presence(engine);
}

bool wait_presence_closed(engine::Engine& engine, std::chrono::milliseconds timeout) {
    return engine.presence_wake.wait_closed(*engine.time.waiter, timeout);
}

}  // namespace korvendil::engine_start
