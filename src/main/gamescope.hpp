// The one environment fix made at start-up, before any thread exists: under the
// gamescope compositor WebKitGTK's DMABUF renderer shows nothing, so
// WEBKIT_DISABLE_DMABUF_RENDERER is set to "1" there unless it is present.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "errors/result.hpp"

namespace korvendil::main {

// Reads the environment: the variable's value, or none when it is unset.
// Setting returns false on failure.
struct EnvironmentAccess {
    std::function<std::optional<std::string>(const char* name)> get;
    std::function<bool(const char* name, const char* value)> set;
};

// The process's own environment (getenv and setenv).
EnvironmentAccess process_environment();

// True when GAMESCOPE_WAYLAND_DISPLAY is valid UTF-8 and not empty, or else when
// XDG_CURRENT_DESKTOP is exactly "gamescope" in any mix of ASCII case. A value
// that is not valid UTF-8 counts as unset.
bool is_gamescope_desktop(const EnvironmentAccess& env);

// Under gamescope, sets WEBKIT_DISABLE_DMABUF_RENDERER to "1" when it is absent
// (a present value, even empty, stays). Fails when the variable cannot be set.
Result<void> apply_gamescope_fix(const EnvironmentAccess& env);

}  // namespace korvendil::main
