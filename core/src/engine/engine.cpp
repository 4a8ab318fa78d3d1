/*
 * Assembles the shared engine object and offers the small operations other threads use on it.
 * `make_engine` supplies a statistics context if the services lack one, then moves configuration,
 * state and services into the object. Those members are const and read without the engine lock;
 * the state alone is private and reached through `lock()`.
 */
#include "engine/engine.hpp"

#include "ids/validators.hpp"
#include "telemetry/context.hpp"

namespace korvendil::engine {

Engine::Engine(EngineConfig config_in, EngineState state, EngineServices services, bool test_mode_in,
               std::optional<BundleState> bundle_in)
    : config(std::move(config_in)),
      bundle(std::move(bundle_in)),
      client(std::move(services.client)),
      telemetry(std::move(services.telemetry)),
      events(std::move(services.events)),
      time(std::move(services.time)),
      start_process(std::move(services.start_process)),
      environment(std::move(services.environment)),
      test_mode(test_mode_in),
      state_(std::move(state)) {}

LockedState Engine::lock() { return LockedState(state_mutex_, state_); }

void Engine::emit(unsigned event, json::JsonValue payload) const {
    if (events) events(event, std::move(payload));
}

std::shared_ptr<Engine> make_engine(EngineConfig config, EngineState state, EngineServices services,
                                    bool test_mode) {
    // Must come before the moves below, because it still reads `config`, `services` and `state`.
    if (!services.telemetry) {
        // The wall-clock lambda captures its own copy of the clock, so it does not depend on
        // `services` once that is moved.
        telemetry::TelemetryConfig statistics{
            .config_dir = config.config_dir,
            .service_base = config.base_url,
            .launcher_version = config.launcher_version,
            .os_info = std::nullopt,
            .channel = config.updater_target,
            .test = test_mode,
            .client = services.client,
            .clock = services.time.wall,
            .time = telemetry::TelemetryTime{services.time.mono,
                                             [wall = services.time.wall] { return wall->unix_now(); }},
        };
        services.telemetry = telemetry::make_telemetry_context(std::move(statistics), state.settings.usage_stats,
                                                               {}, {}, {});
    }
    return std::make_shared<Engine>(std::move(config), std::move(state), std::move(services), test_mode);
}

Result<void> check_game_id(std::string_view game_id) { return ids::check_game_id(game_id); }

void request_catalog_sync(Engine& engine) { engine.catalog_wake.wake(); }

void wake_presence(Engine& engine) { engine.presence_wake.wake(); }

// Takes no lock itself: change the state under the engine lock first, or the worker can check,
// find nothing and sleep through the notice.
void wake_worker(Engine& engine) { engine.worker_cv.notify_all(); }

}  // namespace korvendil::engine
