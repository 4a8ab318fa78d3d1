// The heartbeat's JSON body and what goes in it: the state, the running
// game, the device and the launcher's version.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvendil::engine_live {

// Reads one environment variable; none when it is not set. The launcher
// never changes its environment once threads run, so reading it is safe.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// The process environment (getenv).
std::optional<std::string> read_process_environment(const char* name);

// "steamdeck" under gamescope (GAMESCOPE_WAYLAND_DISPLAY set and not empty,
// or XDG_CURRENT_DESKTOP equal to "gamescope" in any ASCII case), else "linux".
std::string_view presence_device(const EnvironmentReader& environment);

// The version up to its first '-' or '+' when that is three groups of 1 to 3
// ASCII digits joined by '.', else "0.0.0".
std::string presence_launcher_version(std::string_view version);

// What one heartbeat reports.
struct Heartbeat {
    std::optional<std::string> playing;  // the running game's id; none while nothing runs
    std::string_view device;             // `presence_device`
    std::string_view launcher_version;   // the configured version, as it is
    bool test = false;                   // the engine's test flag
};

// {"state": "playing" or "online", "game_id" (a valid id only), "os",
// "launcher_version", "test": true only when set}, compact.
std::string presence_request_body(const Heartbeat& heartbeat);

// {"state": "offline"}, with "test": true when set, compact.
std::string presence_closing_body(bool test);

}  // namespace korvendil::engine_live
