// The window's state kept between runs in ".window-state.json" in the
// application's configuration folder: size, position, maximised, visible,
// decorations and fullscreen, under the window's label:
//
//   {"main": {"width": 1280, "height": 800, "x": 40, "y": 30, "maximized": false,
//             "visible": true, "decorated": true, "fullscreen": false}}
//
// The file is written atomically; a missing or damaged file gives no state, and
// the window then opens with its default settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::main::platform {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

struct WindowState {
    int width = 0;   // the window's inner size in pixels, when not maximised
    int height = 0;
    std::optional<int> x;  // the position on screen, when known
    std::optional<int> y;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// Largest width or height taken back from the file; larger values count as damage.
inline constexpr int kWindowStateMaxSide = 32768;

json::JsonValue window_state_to_json(const WindowState& state);

// The state of that label; none when the member is missing or any field has the
// wrong kind or range (width and height 1 to 32768, x and y within ±32768).
std::optional<WindowState> window_state_from_json(const json::JsonValue& document, std::string_view label);

// The file's state for the label; none when the file is missing, too large,
// not JSON or damaged.
std::optional<WindowState> read_window_state(const std::filesystem::path& file, std::string_view label);

// Replaces the label's member of the file (others are kept when the file reads
// as a JSON object) by an atomic write; the folder is created when missing.
Result<void> write_window_state(const std::filesystem::path& file, std::string_view label, const WindowState& state);

}  // namespace korvendil::main::platform
