// The setup step: run once on the main thread when the shell's loop is ready
// and window "main" exists. It resolves the launcher's folders, installs the
// file logger, logs the start, checks the built-in service address, builds
// the one HTTP client, reads the built-in trusted release keys, starts the
// engine and registers the managed state (`AppState`, then `UpdaterHandle`),
// and last starts the self-update loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "engine/engine.hpp"
#include "main/app_state.hpp"
#include "main/gamescope.hpp"
#include "main/launcher_folders.hpp"
#include "net/client_settings.hpp"
#include "net/event_sink.hpp"
#include "net/http_client.hpp"

namespace korvendil::main {

namespace platform {
class Shell;
}

// What the build fixes (CMake cache values). A release build has no other
// address, key or certificate authority.
struct BuiltInSettings {
    std::string service_base;
    std::string trusted_keys;  // JSON list of {"key_id", "public_key"} or {"key_id", "revoked": true}
    std::string package_kind;  // the packaging stamp ("appimage", "deb", …); empty when unstamped
    // The demo build's local certificate authority, trusted in place of the
    // system store; none in every other build.
    std::optional<std::filesystem::path> extra_ca_file;
};

BuiltInSettings compiled_built_in_settings();

using StartEngine = std::function<std::shared_ptr<engine::Engine>(
    engine::EngineConfig, std::shared_ptr<net::HttpClient>, net::EventSink)>;

// Everything the step reads from outside; `shell_setup_parts` fills them for the real program.
struct SetupParts {
    EnvironmentAccess env;
    std::function<std::optional<std::filesystem::path>()> home_folder;     // none: the step fails
    std::function<std::optional<std::filesystem::path>()> executable_path;  // none: no program folder
    pid_t pid = 0;
    std::string version;
    BuiltInSettings built_in;
    std::function<bool(const std::filesystem::path& logs)> install_logger;  // false: one was installed already
    StartEngine start_engine;
    net::EventSink events;
    ManagedState* state = nullptr;
    // Started last with the registered handle; not awaited. Empty: no self-update loop.
    std::function<void(std::shared_ptr<UpdaterHandle>)> start_update_loop;
};

// The fatal text of a built-in address that breaks the address rule.
inline constexpr const char* kBadServiceAddress = "adresse du service invalide à la compilation";

// The HTTP client's settings for that origin and user agent: HTTPS only for an
// https origin, 15 s to connect, 30 s keep-alive, redirects only within the origin.
net::HttpClientSettings shell_http_settings(std::string origin, std::string user_agent);

// Runs the steps in order; none on success, else the fatal error text.
std::optional<std::string> setup_app(SetupParts& parts);

// The parts for the running program: the process environment, the home
// folder, /proc/self/exe, the build's settings, the file logger,
// `engine_start::start_engine`, the event bridge bound to `shell`, and the
// process's managed state.
SetupParts shell_setup_parts(platform::Shell& shell, std::string version);

}  // namespace korvendil::main
