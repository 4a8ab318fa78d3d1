/*
 * Builds the compact JSON bodies of a running heartbeat and of the closing message, along with two
 * of the values a heartbeat carries. The device name comes from environment variables read through
 * a caller-supplied reader, and is handed in through the heartbeat. The version is passed raw and
 * reduced here, while the body is being built.
 */
#include "engine_live/presence_body.hpp"

#include <cstdlib>
#include <utility>
#include <vector>

#include "ids/validators.hpp"
#include "json/json.hpp"

namespace korvendil::engine_live {

namespace {

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_digit_group(std::string_view group) {
    if (group.empty() || group.size() > 3) return false;
    for (char c : group) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> read_process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string_view presence_device(const EnvironmentReader& environment) {
    auto wayland = environment("GAMESCOPE_WAYLAND_DISPLAY");
    if (wayland && !wayland->empty()) return "steamdeck";
    auto desktop = environment("XDG_CURRENT_DESKTOP");
    if (desktop && equals_ascii_case_insensitive(*desktop, "gamescope")) return "steamdeck";
    return "linux";
}

std::string presence_launcher_version(std::string_view version) {
    // Without a '-' or '+' the search gives npos and the whole text is kept, so "1.20.3-rc.1" and
    // "1.20.3" both leave "1.20.3".
    std::string_view core = version.substr(0, version.find_first_of("-+"));
    std::size_t groups = 0;
    // The break on the last group skips `++groups`, so `groups` ends as the number of dots: 2 for
    // "1.20.3", hence the `+ 1` below. "1.2." is refused inside the loop, on the empty group after
    // its last dot.
    for (std::size_t start = 0;; ++groups) {
        std::size_t dot = core.find('.', start);
        std::string_view group = core.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (!is_digit_group(group)) return "0.0.0";
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return groups + 1 == 3 ? std::string(core) : "0.0.0";
}

std::string presence_request_body(const Heartbeat& heartbeat) {
    std::vector<std::pair<std::string, json::JsonValue>> members;
    members.emplace_back("state", json::make_json_string(heartbeat.playing ? "playing" : "online"));
    // An id that fails validation drops only `game_id`; the state still says "playing".
    if (heartbeat.playing && ids::is_valid_id(*heartbeat.playing))
        members.emplace_back("game_id", json::make_json_string(*heartbeat.playing));
    members.emplace_back("os", json::make_json_string(heartbeat.device));
    members.emplace_back("launcher_version",
                         json::make_json_string(presence_launcher_version(heartbeat.launcher_version)));
    if (heartbeat.test) members.emplace_back("test", json::json_bool(true));
    return json::to_json_text(json::make_json_object(std::move(members)));
}

std::string presence_closing_body(bool test) {
    std::vector<std::pair<std::string, json::JsonValue>> members;
    members.emplace_back("state", json::make_json_string("offline"));
    if (test) members.emplace_back("test", json::json_bool(true));
    return json::to_json_text(json::make_json_object(std::move(members)));
}

}  // namespace korvendil::engine_live
