#include "main/exit_handler.hpp"

#include "log/log.hpp"
#include "main/folder_chooser.hpp"
#include "engine_start/stop_engine.hpp"

namespace korvendil::main {

void run_exit_steps(const std::shared_ptr<AppState>& app) {
    if (app && app->engine) {
        engine::Engine& engine = *app->engine;
        // Shutdown and pause requests, the threads woken, statistics closed and
        // saved, the presence loop woken to send its closing message.
        engine_start::stop_engine(engine);
        if (!engine_start::wait_presence_closed(engine, kPresenceCloseWait))
            log::info("korvendil_core::engine::live_impl", "présence : fermeture non confirmée (le serveur l'oubliera)");
    }
    log::info("korvendil", "KORVENDIL s'arrête");
}

void on_run_event(ManagedState& state, platform::RunEvent event) {
    if (event == platform::RunEvent::exit_requested) cancel_folder_choices();
    if (event != platform::RunEvent::exit) return;
    run_exit_steps(state.get<AppState>());
}

}  // namespace korvendil::main
