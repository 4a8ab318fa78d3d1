// The settings of the process-wide HTTP client, and the small texts the shell
// derives from the launcher's build: user agent, image addresses, update target.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvendil::net {

struct HttpClientSettings {
    std::string user_agent;  // see `make_user_agent`
    std::string origin;      // redirects are followed only within it
    bool https_only = true;  // on when the base address begins with "https://"
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::seconds keepalive{30};
    // A download has no whole-request cap: it fails only when no byte arrives
    // for this long, so a large archive can take as long as it needs.
    std::chrono::milliseconds stall_timeout{30000};
    // Whole-request time-outs of the other operations.
    std::chrono::milliseconds get_timeout{60000};
    std::chrono::milliseconds post_json_timeout{10000};
    std::chrono::milliseconds post_with_headers_timeout{20000};
};

// "KORVENDIL/{version} (Linux; {install kind})", "dev" without a known kind.
std::string make_user_agent(std::string_view version, std::optional<std::string_view> install_kind);

// "kvasset://localhost/" followed by the 64-hex-digit image name.
std::string asset_url(std::string_view image_name);

// "linux-appimage" for an appimage install, "linux-deb" for deb, else "linux".
std::string updater_target(std::optional<std::string_view> install_kind);

}  // namespace korvendil::net
