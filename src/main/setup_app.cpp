/*
 * `setup_app` is a straight line in which each step feeds the next: the home folder gives the
 * launcher's folders, the checked address gives the HTTP client its origin and base, the client
 * goes to the engine, and the engine into the managed state. A missing home, a bad address or a
 * failed client stops it with a text; trouble with the log folder or the logger does not. The
 * surroundings come in through `SetupParts`, which `shell_setup_parts` fills for the running
 * program.
 */
#include "main/setup_app.hpp"

#include <pwd.h>
#include <system_error>
#include <vector>
#include <unistd.h>

#include "engine_start/start_engine.hpp"
#include "errors/core_error.hpp"
#include "log/log.hpp"
#include "main/built_in_settings.hpp"
#include "main/event_bridge.hpp"
#include "main/file_logger.hpp"
#include "main/install_kind.hpp"
#include "main/platform/shell.hpp"
#include "main/service_address.hpp"
#include "manifest/keyring.hpp"
#include "net/platform_client.hpp"
#include "net/service_http_client.hpp"

namespace korvendil::main {

namespace fs = std::filesystem;

namespace {

// HOME when set, else the account's home folder.
std::optional<fs::path> home_folder_of(const EnvironmentAccess& env) {
    if (auto home = env.get("HOME"); home && !home->empty()) return fs::path(*home);
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r can return 0 and still leave `found` null when the account has no entry, hence
    // both tests. The strings in `entry` point into `buffer`, so the folder is copied into a path
    // before returning.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] == '\0')
        return std::nullopt;
    return fs::path(found->pw_dir);
}

std::optional<fs::path> running_executable() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) return std::nullopt;
    return exe;
}

std::optional<fs::path> program_folder(const SetupParts& parts) {
    // An unset callback and a failed lookup both end as none, and the engine then simply gets no
    // program folder.
    auto exe = parts.executable_path ? parts.executable_path() : std::nullopt;
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

engine::EngineConfig engine_config(const LauncherFolders& folders, const ServiceAddress& address,
                                   const SetupParts& parts, const std::string& target) {
    engine::EngineConfig config;
    config.data_dir = folders.data_dir;
    config.config_dir = folders.config_dir;
    config.cache_dir = folders.cache_dir;
    config.logs_dir = folders.logs_dir;
    config.base_url = address.base;
    config.origin = address.origin;
    config.launcher_version = parts.version;
    config.keyring = manifest::read_keyring(parts.built_in.trusted_keys);
    config.program_dir = program_folder(parts);
    config.bundle_dir = std::nullopt;
    config.asset_url = net::asset_url;
    config.updater_target = target;
    config.test_build = false;
    return config;
}

}  // namespace

BuiltInSettings compiled_built_in_settings() {
    BuiltInSettings settings{KV_SERVICE_BASE_TEXT, KV_TRUSTED_KEYS_TEXT, KV_PACKAGE_KIND_TEXT, std::nullopt};
    // An empty text must leave the optional empty; assigned regardless, it would hold an empty
    // path and count as set.
    if (std::string_view(KV_EXTRA_CA_FILE_TEXT).size() > 0) settings.extra_ca_file = fs::path(KV_EXTRA_CA_FILE_TEXT);
    return settings;
}

net::HttpClientSettings shell_http_settings(std::string origin, std::string user_agent) {
    net::HttpClientSettings settings;
    // Read before the next line moves `origin` away; in the other order this would test a
    // moved-from string.
    settings.https_only = origin.starts_with("https://");
    settings.origin = std::move(origin);
    settings.user_agent = std::move(user_agent);
    settings.connect_timeout = std::chrono::milliseconds(15000);
    settings.keepalive = std::chrono::seconds(30);
    return settings;
}

std::optional<std::string> setup_app(SetupParts& parts) {
    auto home = parts.home_folder ? parts.home_folder() : std::nullopt;
    if (!home) return "dossier personnel introuvable";
    const LauncherFolders folders = resolve_launcher_folders(parts.env, *home);

    std::error_code ignored;
    // The folder must exist before the logger is installed in it. An error here is dropped, so an
    // unwritable disk does not by itself stop the start.
    fs::create_directories(folders.logs_dir, ignored);
    if (parts.install_logger) (void)parts.install_logger(folders.logs_dir);
    log::info("korvendil", "KORVENDIL {} ({}) démarre", parts.version, "desktop");

    // Checked after the logger is in place and the start is logged, but before anything that uses
    // the network is built.
    const auto address = check_service_address(parts.built_in.service_base);
    if (!address) return std::string(kBadServiceAddress);

    const auto kind = install_kind(parts.env, parts.built_in.package_kind);
    const std::string user_agent =
        net::make_user_agent(parts.version, kind ? std::optional<std::string_view>(*kind) : std::nullopt);
    // The address check lets only https through, so `https_only` comes out true on this path.
    auto http = net::PlatformHttpClient::create(shell_http_settings(address->origin, user_agent), parts.built_in.extra_ca_file);
    if (!http) return errors::format_core_error(http.error());
    auto client = std::make_shared<net::ServiceHttpClient>(std::move(*http), address->base);

    const std::string target = updater_target(parts.env, parts.built_in.package_kind);
    // Unlike the optional callbacks, `start_engine` is called without a test, and `parts.state` is
    // dereferenced the same way below: both must be set.
    auto engine = parts.start_engine(engine_config(folders, *address, parts, target), std::move(client), parts.events);

    // The members are given by position, so this list must follow the order in which `AppState`
    // declares them.
    auto app = std::make_shared<AppState>(AppState{address->base, address->origin, folders.data_dir, folders.config_dir,
                                                   folders.cache_dir, folders.logs_dir, std::move(engine)});
    parts.state->manage(std::move(app));

    const bool manual = decide_manual_updates(kind, parts.env, parts.pid);
    parts.state->manage(std::make_shared<UpdaterHandle>(parts.version, manual));
    // The loop gets the handle back out of the managed state, so the registration above has to
    // come first.
    if (parts.start_update_loop) parts.start_update_loop(parts.state->get<UpdaterHandle>());
    return std::nullopt;
}

SetupParts shell_setup_parts(platform::Shell& shell, std::string version) {
    // The bridge's target lives as long as the process: engine threads may
    // still send events while it ends.
    static EventTarget* target = new ShellEventTarget(shell);
    SetupParts parts;
    parts.env = process_environment();
    // The lambda keeps its own copy of the environment, since `parts` is a local that is handed to
    // the caller.
    parts.home_folder = [env = parts.env] { return home_folder_of(env); };
    parts.executable_path = running_executable;
    parts.pid = ::getpid();
    parts.version = std::move(version);
    parts.built_in = compiled_built_in_settings();
    parts.install_logger = install_file_logger;
    parts.start_engine = [](engine::EngineConfig config, std::shared_ptr<net::HttpClient> client, net::EventSink events) {
        return engine_start::start_engine(std::move(config), std::move(client), std::move(events));
    };
    parts.events = make_event_sink(*target);
    parts.state = &managed_state();
    // `start_update_loop` is still empty here, so `setup_app` starts no loop unless the caller
    // sets one.
    return parts;
}

}  // namespace korvendil::main
