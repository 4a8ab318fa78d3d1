/*
 * Checks the text of the presence messages and the two values worked out for them, the device name
 * and the shortened launcher version. Each function is called directly with plain values, so no
 * engine or network is involved.
 */
#include "engine_live/presence_body.hpp"

#include <map>

#include <gtest/gtest.h>

namespace korvendil::engine_live {
namespace {

// Stands in for the process environment. The returned reader owns its copy of the map, and a name
// set to an empty string stays distinct from a name that is missing.
EnvironmentReader environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// An empty display name counts as not set. The desktop name is compared as a whole without regard
// to case, so "GameScope" matches but "gamescope:KDE" doesn't.
TEST(PresenceDevice, GamescopeIsTheSteamDeck) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string_view expected;
    } cases[] = {
        {{}, "linux"},
        {{{"GAMESCOPE_WAYLAND_DISPLAY", "gamescope-0"}}, "steamdeck"},
        {{{"GAMESCOPE_WAYLAND_DISPLAY", ""}}, "linux"},
        {{{"XDG_CURRENT_DESKTOP", "GameScope"}}, "steamdeck"},
        {{{"XDG_CURRENT_DESKTOP", "gamescope:KDE"}}, "linux"},
        {{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GAMESCOPE_WAYLAND_DISPLAY", ""}}, "linux"},
    };
    for (const auto& c : cases) EXPECT_EQ(presence_device(environment(c.env)), c.expected);
}

// What follows the first - or + is cut off, then exactly three groups of one to three digits must
// remain. 1.2.3456 fails on its four-digit group.
TEST(PresenceLauncherVersion, ThreeShortDigitGroupsOrZero) {
    struct Case {
        std::string_view version, expected;
    } cases[] = {
        {"1.4.0", "1.4.0"},       {"1.4.0-beta.2", "1.4.0"}, {"10.20.300+build", "10.20.300"},
        {"1.2.3-rc+x", "1.2.3"},  {"1.2.3456", "0.0.0"},     {"1.2", "0.0.0"},
        {"1.2.3.4", "0.0.0"},     {"1..3", "0.0.0"},         {"v1.2.3", "0.0.0"},
        {"", "0.0.0"},            {"1.2.3.", "0.0.0"},       {"-1.2.3", "0.0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(presence_launcher_version(c.version), c.expected) << c.version;
}

TEST(PresenceBody, MembersInOrder) {
    EXPECT_EQ(presence_request_body({std::nullopt, "linux", "1.4.0-beta", false}),
              R"({"state":"online","os":"linux","launcher_version":"1.4.0"})");
    EXPECT_EQ(presence_request_body({"lumen-drift", "steamdeck", "2.0.1", true}),
              R"({"state":"playing","game_id":"lumen-drift","os":"steamdeck","launcher_version":"2.0.1","test":true})");
    // An invalid game id is left out, but the state remains "playing".
    EXPECT_EQ(presence_request_body({"Pas Valide", "linux", "2.0.1", false}),
              R"({"state":"playing","os":"linux","launcher_version":"2.0.1"})");
    EXPECT_EQ(presence_closing_body(false), R"({"state":"offline"})");
    EXPECT_EQ(presence_closing_body(true), R"({"state":"offline","test":true})");
}

}  // namespace
}  // namespace korvendil::engine_live
