// The engine configuration and transport with which the install tests and the
// install benchmark reach the HTTPS test service.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/engine_config.hpp"
#include "net/service_http_client.hpp"

namespace korvendil::install_test {

// Folders under `home`, the service at `origin`, and the given keys.
inline engine::EngineConfig service_engine_config(const std::filesystem::path& home, const std::string& origin,
                                                  manifest::Keyring keyring, std::string launcher_version) {
    engine::EngineConfig config;
    config.data_dir = home / "data";
    config.config_dir = home / "config";
    config.cache_dir = home / "cache";
    config.logs_dir = home / "logs";
    config.base_url = origin;
    config.origin = origin;
    config.launcher_version = std::move(launcher_version);
    config.keyring = std::move(keyring);
    config.asset_url = engine::kvasset_url;
    config.updater_target = "linux";
    return config;
}

// The real transport, trusting the test authority; stalls show within a second.
inline std::shared_ptr<net::HttpClient> service_client(const std::string& origin, const std::filesystem::path& ca_file) {
    net::HttpClientSettings settings;
    settings.user_agent = net::make_user_agent("1.4.0", std::nullopt);
    settings.origin = origin;
    settings.connect_timeout = std::chrono::milliseconds(2000);
    settings.stall_timeout = std::chrono::milliseconds(1000);
    auto platform = net::PlatformHttpClient::create(std::move(settings), ca_file);
    if (!platform) return nullptr;
    return std::make_shared<net::ServiceHttpClient>(std::move(*platform), origin);
}

}  // namespace korvendil::install_test
