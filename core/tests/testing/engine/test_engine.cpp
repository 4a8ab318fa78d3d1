/*
 * Turns the parts listed in a `TestEngine` into a configuration, a set of services and an engine,
 * and builds the real HTTPS transport for tests that talk to a local service. `make` joins the
 * first two, so the folders and services are the same whichever way the engine is built.
 */
#include "testing/engine/test_engine.hpp"

#include <optional>
#include <utility>

#include "net/platform_client.hpp"
#include "net/service_http_client.hpp"

namespace korvendil::engine::testing {

EngineConfig TestEngine::config() const {
    EngineConfig config;
    config.data_dir = home / "data";
    config.config_dir = home / "config";
    config.cache_dir = home / "cache";
    config.logs_dir = home / "logs";
    config.base_url = origin;
    config.origin = origin;
    config.launcher_version = launcher_version;
    config.keyring = keyring;
    config.updater_target = "linux";
    return config;
}

EngineServices TestEngine::services() const {
    return EngineServices{.client = client, .events = events, .time = time, .telemetry = nullptr};
}

std::shared_ptr<Engine> TestEngine::make(EngineState state) const {
    // Only `make_engine` adds a statistics context; the plain constructor gets the null one from
    // `services()` and keeps none.
    if (statistics) return make_engine(config(), std::move(state), services(), test_mode);
    return std::make_shared<Engine>(config(), std::move(state), services(), test_mode);
}

std::shared_ptr<net::HttpClient> service_client(const std::string& origin, const std::filesystem::path& ca_file,
                                                std::chrono::milliseconds stall_timeout) {
    net::HttpClientSettings settings;
    // A fixed version, independent of the `launcher_version` a test may set.
    settings.user_agent = net::make_user_agent("1.4.0", std::nullopt);
    settings.origin = origin;
    settings.connect_timeout = std::chrono::milliseconds(2000);
    settings.stall_timeout = stall_timeout;
    auto platform = net::PlatformHttpClient::create(std::move(settings), ca_file);
    // A failure becomes null here and its reason is dropped, so callers must check the pointer
    // before use.
    if (!platform) return nullptr;
    return std::make_shared<net::ServiceHttpClient>(std::move(*platform), origin);
}

}  // namespace korvendil::engine::testing
