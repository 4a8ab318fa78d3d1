// The launcher's default window icon: the logo rendered at 32 by 32 pixels at
// build time, as 4,096 bytes of RGBA (straight alpha), row by row. The window
// manager and the task switcher show it.
#pragma once

#include <cstdint>
#include <span>

namespace korvendil::main {

inline constexpr int kWindowIconSize = 32;

// Static storage, generated from data/korvendil-logo.svg by the build.
std::span<const std::uint8_t> window_icon_pixels();

}  // namespace korvendil::main
