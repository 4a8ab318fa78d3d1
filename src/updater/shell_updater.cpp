/*
 * Gathers the context settings, the environment and the built-in settings into an UpdaterApp, then
 * runs its update loop on a detached thread. make_shell_updater_app returns null when the service
 * address or the HTTP client is unusable, and update_loop_starter accepts that null and starts
 * nothing. The app's callbacks look up the managed state when they are called, so it need not be
 * registered when the app is built.
 */
#include "updater/shell_updater.hpp"

#include <pthread.h>
#include <thread>

#include "engine/play/opener.hpp"
#include "log/log.hpp"
#include "main/install_kind.hpp"
#include "main/service_address.hpp"
#include "main/setup_app.hpp"
#include "net/client_settings.hpp"
#include "updater/restart.hpp"

namespace korvendil::updater {

// Missing or mistyped parts leave empty strings instead of failing. Only the first endpoint of the
// list is used.
UpdaterPluginSettings read_updater_plugin_settings(const json::JsonValue& plugins) {
    UpdaterPluginSettings settings;
    const json::JsonValue* updater = json::get_json_field(plugins, "updater");
    if (updater == nullptr) return settings;
    if (const auto* endpoints = json::get_json_field(*updater, "endpoints")) {
        if (const auto* list = endpoints->get_if<json::JsonValue::Array>(); list && !list->empty())
            if (const auto* first = list->front().as_string()) settings.endpoint = *first;
    }
    settings.update_key = json::copy_json_str(*updater, "pubkey").value_or("");
    return settings;
}

std::shared_ptr<UpdaterApp> make_shell_updater_app(main::platform::Shell& shell, const json::JsonValue& plugins,
                                                   std::string version, std::string site_host) {
    const main::EnvironmentAccess env = main::process_environment();
    const main::BuiltInSettings built_in = main::compiled_built_in_settings();
    const auto address = main::check_service_address(built_in.service_base);
    // Every package must lie under this origin, so there is no updater without a valid one.
    if (!address) return nullptr;
    const auto kind = main::install_kind(env);
    auto client = net::PlatformHttpClient::create(
        main::shell_http_settings(address->origin,
                                  net::make_user_agent(version, kind ? std::optional<std::string_view>(*kind) : std::nullopt)),
        built_in.extra_ca_file);
    if (!client) {
        log::warning(kUpdaterLogTarget, "mises à jour indisponibles : {}", errors::format_core_error(client.error()));
        return nullptr;
    }

    const UpdaterPluginSettings plugin = read_updater_plugin_settings(plugins);
    SelfUpdaterSettings settings;
    settings.endpoint = plugin.endpoint;
    settings.origin = address->origin;
    settings.current_version = version;
    settings.bundle_type = main::bundle_type(env);
    settings.update_key = plugin.update_key;
    // An empty variable counts as unset. Without a path, install fails and no restart is set
    // below.
    if (auto image = env.get("APPIMAGE"); image && !image->empty()) settings.appimage = std::filesystem::path(*image);

    auto app = std::make_shared<UpdaterApp>();
    // The settings are copied, not moved, because their appimage path is read again below for the
    // restart.
    app->updater = std::make_shared<SelfUpdater>(std::move(*client), settings);
    app->app_state = [] { return main::managed_state().get<main::AppState>(); };
    app->handle = [] { return main::managed_state().get<main::UpdaterHandle>(); };
    // The shell is captured by reference, while the restart below holds its own copy of the path.
    app->emit_status = [&shell](const json::JsonValue& status) { shell.emit(kStatusEvent, status); };
    app->open_with_system = [](std::string_view address_text) { return engine::open_with_system(address_text); };
    app->site_host = std::move(site_host);
    if (settings.appimage) app->restart = [program = *settings.appimage] { restart_launcher(program); };
    return app;
}

std::function<void(std::shared_ptr<main::UpdaterHandle>)> update_loop_starter(std::shared_ptr<UpdaterApp> app) {
    return [app = std::move(app)](std::shared_ptr<main::UpdaterHandle>) {
        if (!app) return;
        // Registered before the thread starts, so the commands can find the app by the time the
        // first cycle runs.
        main::managed_state().manage(app);
        // The thread is never joined; its own shared_ptr keeps the app alive for as long as the
        // loop runs.
        std::thread([app] {
            ::pthread_setname_np(::pthread_self(), "kv-maj");
            update_loop(*app);
        }).detach();
    };
}

}  // namespace korvendil::updater
