// The self-update of the running launcher: the updater built from the
// application context's updater settings and the build's service address,
// with the page event sent through the shell, the desktop opener, and the
// restart into the replaced AppImage. The setup step starts its loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "json/json.hpp"
#include "main/app_state.hpp"
#include "main/platform/shell.hpp"
#include "updater/update_flow.hpp"

namespace korvendil::updater {

// The updater's settings of the application context: {"updater": {"endpoints": [...], "pubkey": ...}}.
struct UpdaterPluginSettings {
    std::string endpoint;
    std::string update_key;
};
UpdaterPluginSettings read_updater_plugin_settings(const json::JsonValue& plugins);

// The flow's parts for this process. `shell` must outlive them. Null when
// the updater's HTTP client cannot be built (then there is no self-update).
std::shared_ptr<UpdaterApp> make_shell_updater_app(main::platform::Shell& shell, const json::JsonValue& plugins,
                                                   std::string version, std::string site_host);

// For `SetupParts::start_update_loop`: registers `app` as managed state (the
// two commands find it there) and runs `update_loop` on its own thread.
std::function<void(std::shared_ptr<main::UpdaterHandle>)> update_loop_starter(std::shared_ptr<UpdaterApp> app);

}  // namespace korvendil::updater
