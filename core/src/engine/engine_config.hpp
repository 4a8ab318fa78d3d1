// What the shell hands to the engine at start: folders, the service's
// addresses, the launcher's version and release keys, and how image addresses
// for the page are made. The engine keeps it unchanged for its whole life.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "manifest/keyring.hpp"

namespace korvendil::engine {

// Given a 64-hex-digit image name, the address the page uses for the image.
using AssetUrlMaker = std::function<std::string(std::string_view image_name)>;

// "kvasset://localhost/" followed by the image name: the image scheme's
// address for the page. Never fails.
std::string kvasset_url(std::string_view image_name);

struct EngineConfig {
    std::filesystem::path data_dir;    // default library root
    std::filesystem::path config_dir;  // settings, library, tasks, installs/, journal/, …
    std::filesystem::path cache_dir;   // catalog.json, news.json, community.json, images/
    std::filesystem::path logs_dir;
    std::string base_url;  // the service base address, no trailing '/'
    std::string origin;    // "https://" and the lower-case authority of base_url
    std::string launcher_version;
    manifest::Keyring keyring;
    std::optional<std::filesystem::path> program_dir;  // none when it cannot be determined
    std::optional<std::filesystem::path> bundle_dir;   // store edition only; the shell passes none
    AssetUrlMaker asset_url = kvasset_url;
    std::string updater_target;  // "linux-appimage", "linux-deb" or "linux"
    bool test_build = false;
};

}  // namespace korvendil::engine
