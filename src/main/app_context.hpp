// Everything the window shell needs to run the launcher, fixed at build time:
// identity, the one window, the content security policies, the updater's
// settings, what the page may call of the shell, and the embedded page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.hpp"
#include "json/json.hpp"
#include "main/platform/asset_table.hpp"
#include "main/platform/shell.hpp"

namespace korvendil::main {

inline constexpr std::string_view kReleasePolicy =
    "default-src 'self' ipc: http://ipc.localhost; script-src 'self'; style-src 'self'; img-src 'self' data: kvasset: "
    "http://kvasset.localhost; font-src 'self' data:; connect-src ipc: http://ipc.localhost; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

inline constexpr std::string_view kDevelopmentPolicy =
    "default-src 'self' ipc: http://ipc.localhost http://localhost:1420 ws://localhost:1420; script-src 'self' "
    "http://localhost:1420; style-src 'self' 'unsafe-inline' http://localhost:1420; img-src 'self' data: kvasset: "
    "http://kvasset.localhost http://localhost:1420; font-src 'self' data: http://localhost:1420; connect-src ipc: "
    "http://ipc.localhost http://localhost:1420 ws://localhost:1420";

// The address the development server is parsed into while the context is made.
struct DevelopmentServer {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    std::string path;
    std::string page_folder;  // the built page, relative to the program's sources
};

// Build settings handed in by the build (CMake cache variables), never read from
// files or the environment.
struct BuildSettings {
    std::string service_base;  // https address of the product web service, no trailing '/'
    std::string update_key;    // the updater's public key (Base64 of a minisign public-key file)
};

struct AppContext {
    std::string product_name;
    std::string package_name;
    std::string version;
    std::string description;
    std::string identifier;
    std::vector<platform::WindowSettings> windows;  // exactly one: "main"
    std::string release_policy;
    std::string development_policy;
    DevelopmentServer development_server;
    std::vector<std::string> bundle_icons;
    platform::WindowIcon default_window_icon;          // 32 by 32, RGBA, 4096 bytes
    json::JsonValue plugins;                           // {"updater": {...}}
    std::vector<std::string> page_permissions;         // the shell operations the page may call
    const platform::AssetTable* assets = nullptr;

    // The Content-Security-Policy of every HTML answer: the release policy with
    // the global script hashes added to script-src.
    std::string page_policy() const;
};

// The context for this build, owning nothing but references to the static table.
// Fails only when the development server's address does not parse.
Result<AppContext> build_app_context(const platform::AssetTable& assets, const BuildSettings& settings);

// The build's own settings (service base, update key), as the build set them.
BuildSettings compiled_build_settings();

// Parses "http://localhost:1420/" style addresses: scheme, host, optional port, path.
Result<DevelopmentServer> parse_development_server(std::string_view address);

}  // namespace korvendil::main
