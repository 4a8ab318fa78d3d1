/*
 * Checks when apply_gamescope_fix sets WEBKIT_DISABLE_DMABUF_RENDERER, using a map in place of the
 * process environment. Each case fills the map, hands its reader and writer functions to the fix,
 * then looks at the variable in the map. The return value tells whether a needed change failed,
 * not whether a change was made.
 */
#include "main/gamescope.hpp"

#include <gtest/gtest.h>
#include <map>

namespace korvendil::main {
namespace {

// Both functions returned by access() hold a pointer to this object, so it must stay in place for
// as long as they are used.
struct FakeEnvironment {
    std::map<std::string, std::string> values;
    bool refuse_set = false;

    EnvironmentAccess access() {
        return EnvironmentAccess{
            [this](const char* name) -> std::optional<std::string> {
                auto it = values.find(name);
                // An absent variable gives nullopt and an empty one gives "". The fix needs the
                // difference, because an empty renderer variable counts as already set.
                if (it == values.end()) return std::nullopt;
                return it->second;
            },
            [this](const char* name, const char* value) {
                if (refuse_set) return false;
                values[name] = value;
                return true;
            },
        };
    }
};

TEST(GamescopeFix, SetsTheRendererVariableOnlyUnderGamescopeAndOnlyWhenAbsent) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> env;
        std::optional<std::string> expected;  // WEBKIT_DISABLE_DMABUF_RENDERER afterwards
    };
    // The byte 0xFF occurs in no UTF-8 text. Such a display value counts as absent, and the
    // desktop name then decides.
    const std::string bad_utf8 = "\xff\xfe";
    const Case cases[] = {
        {"empty display, no desktop", {{"GAMESCOPE_WAYLAND_DISPLAY", ""}}, std::nullopt},
        {"display set", {{"GAMESCOPE_WAYLAND_DISPLAY", "gamescope-0"}}, "1"},
        {"desktop in capitals", {{"XDG_CURRENT_DESKTOP", "GAMESCOPE"}}, "1"},
        {"desktop mixed case", {{"XDG_CURRENT_DESKTOP", "GameScope"}}, "1"},
        {"desktop that only contains the word", {{"XDG_CURRENT_DESKTOP", "gamescope:KDE"}}, std::nullopt},
        {"another desktop", {{"XDG_CURRENT_DESKTOP", "GNOME"}}, std::nullopt},
        {"display not UTF-8", {{"GAMESCOPE_WAYLAND_DISPLAY", bad_utf8}}, std::nullopt},
        {"display not UTF-8, desktop gamescope",
         {{"GAMESCOPE_WAYLAND_DISPLAY", bad_utf8}, {"XDG_CURRENT_DESKTOP", "gamescope"}}, "1"},
        {"empty display, desktop gamescope", {{"GAMESCOPE_WAYLAND_DISPLAY", ""}, {"XDG_CURRENT_DESKTOP", "gamescope"}}, "1"},
        {"already set to another value",
         {{"XDG_CURRENT_DESKTOP", "gamescope"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, "0"},
        {"already present but empty",
         {{"GAMESCOPE_WAYLAND_DISPLAY", "g"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", ""}}, ""},
        {"nothing set", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeEnvironment env{c.env};
        ASSERT_TRUE(apply_gamescope_fix(env.access())) << c.label;
        auto it = env.values.find("WEBKIT_DISABLE_DMABUF_RENDERER");
        std::optional<std::string> actual;
        if (it != env.values.end()) actual = it->second;
        EXPECT_EQ(actual, c.expected) << c.label;
    }
}

TEST(GamescopeFix, FailsWhenTheVariableCannotBeSet) {
    FakeEnvironment env{{{"XDG_CURRENT_DESKTOP", "gamescope"}}, true};
    EXPECT_FALSE(apply_gamescope_fix(env.access()));
    // Outside gamescope nothing has to be set, so a writer that refuses does no harm and the
    // result is true.
    FakeEnvironment elsewhere{{{"XDG_CURRENT_DESKTOP", "GNOME"}}, true};
    EXPECT_TRUE(apply_gamescope_fix(elsewhere.access()));
}

}  // namespace
}  // namespace korvendil::main
