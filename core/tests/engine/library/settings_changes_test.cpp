/*
 * Feeds JSON patches to update_settings and checks that a patch is applied as a whole or not at
 * all, in memory and in settings.json alike. The UpdateSettings fixture replaces the queueing of
 * automatic updates with a counter and inspects the side effects through the engine: the telemetry
 * state behind its own mutex and the presence wake-up. Those side effects must follow a change of
 * value, not the mere presence of a key. The last tests check two functions that need no engine:
 * the JSON view of the settings and the choice of a locale from environment variables.
 */
#include "engine/library/settings_changes.hpp"

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "library_fixture.hpp"
#include "telemetry/context.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;
using korvendil::testing::read_file;
using korvendil::testing::write_file;
using testing::LibraryEngine;

// Dereferences the result unchecked, so the text must be valid JSON. Patches of the wrong shape,
// such as an array, are fine.
json::JsonValue parse(std::string_view text) { return *json::parse_json(text); }

// Starting from the defaults means a case names only the fields it expects to differ, and the
// comparison covers the rest.
store::Settings with(std::function<void(store::Settings&)> edit) {
    store::Settings s = store::default_settings();
    edit(s);
    return s;
}

class UpdateSettings : public ::testing::Test {
protected:
    Result<json::JsonValue> update(std::string_view patch) {
        // The callback stands in for the start of automatic updates and only counts, so a test can
        // tell whether and how often it was asked for.
        return update_settings(*engine, parse(patch), [this](Engine&) { ++auto_update_calls; });
    }
    fs::path settings_file() const { return setup.config().config_dir / "settings.json"; }

    LibraryEngine setup{korvendil::testing::TempDir::Place::memory};
    std::shared_ptr<Engine> engine = setup.make(EngineState{});
    int auto_update_calls = 0;
};

// Unknown keys, library_dir and patches that are not objects are accepted without effect, whereas
// a known key with a bad value refuses the whole patch. Booleans must be real ones: 1, "true" and
// null are turned down.
TEST_F(UpdateSettings, AppliesThePatchKeyByKeyAndRefusesBadValues) {
    const auto defaults = store::default_settings();
    struct Case {
        const char* patch;
        std::optional<store::Settings> stored;  // none: refused
        const char* message;
    } cases[] = {
        {"{}", defaults, ""},
        {R"({"language": "en"})", with([](auto& s) { s.language = "en"; }), ""},
        {R"({"language": "fr", "auto_update_games": false, "minimize_on_launch": true, "usage_stats": false})",
         with([](auto& s) { s.language = "fr"; s.auto_update_games = false; s.minimize_on_launch = true; s.usage_stats = false; }),
         ""},
        {R"({"library_dir": "/tmp", "inconnu": 3})", defaults, ""},
        {R"([{"language": "en"}])", defaults, ""},
        {R"("en")", defaults, ""},
        {R"({"language": "de"})", std::nullopt, "langue invalide"},
        {R"({"language": "FR"})", std::nullopt, "langue invalide"},
        {R"({"language": null})", std::nullopt, "langue invalide"},
        {R"({"language": "en", "usage_stats": 1})", std::nullopt, "valeur invalide"},
        {R"({"minimize_on_launch": "true"})", std::nullopt, "valeur invalide"},
        {R"({"auto_update_games": null})", std::nullopt, "valeur invalide"},
        // The language is checked first, whatever the member order.
        {R"({"usage_stats": 0, "language": "xx"})", std::nullopt, "langue invalide"},
    };
    for (const auto& c : cases) {
        // Removing the file makes its presence afterwards proof of a write by this case. Accepted
        // patches write it even when nothing changed, as with {}.
        fs::remove(settings_file());
        engine->lock()->settings = defaults;
        const auto reply = update(c.patch);
        if (c.stored) {
            ASSERT_TRUE(reply) << c.patch;
            EXPECT_EQ(engine->lock()->settings, *c.stored) << c.patch;
            auto on_disk = store::read_settings_file(settings_file());
            ASSERT_TRUE(on_disk.is_loaded()) << c.patch;
            EXPECT_EQ(*on_disk.value(), *c.stored) << c.patch;
            // The reply shows the complete settings after the change, not just the keys in the
            // patch.
            EXPECT_TRUE(json::json_values_equal(*reply, settings_view_json(*c.stored, setup.config().data_dir)));
        } else {
            ASSERT_FALSE(reply) << c.patch;
            EXPECT_EQ(reply.error(), (CoreError{c.message, ErrorKind::unknown})) << c.patch;
            // Matters most for {"language": "en", "usage_stats": 1}: the valid language must not
            // be kept when the second value is refused.
            EXPECT_EQ(engine->lock()->settings, defaults) << c.patch;
            EXPECT_FALSE(fs::exists(settings_file())) << c.patch;
        }
    }
}

TEST_F(UpdateSettings, AFailedWriteLeavesEverythingAsItWas) {
    fs::create_directories(setup.dir.path());
    // A plain file where the config folder should be makes it impossible to create settings.json
    // below it.
    write_file(setup.config().config_dir, "pas un dossier");
    const auto reply = update(R"({"usage_stats": false, "language": "en"})");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, ErrorKind::io);
    // Neither memory, telemetry nor the presence signal may move ahead of the file; otherwise the
    // session would follow settings that the next start does not know.
    EXPECT_EQ(engine->lock()->settings, store::default_settings());
    std::lock_guard lock(engine->telemetry->mutex);
    EXPECT_TRUE(engine->telemetry->state.enabled);
    EXPECT_FALSE(engine->presence_wake.is_set());
}

TEST_F(UpdateSettings, SwitchingStatisticsOffEmptiesTheirQueueAndWakesPresenceOnce) {
    const auto queue_file = setup.config().config_dir / "telemetry-queue.json";
    // The queue exists twice, as a file and as events in memory, and switching off must empty
    // both.
    write_file(queue_file, "{}");
    {
        std::lock_guard lock(engine->telemetry->mutex);
        engine->telemetry->state.events.push_back(json::make_json_object({{"type", json::make_json_string("x")}}));
    }
    std::vector<log::LogRecord> logged;
    auto previous = log::set_log_sink([&](const log::LogRecord& r) { logged.push_back(r); });

    ASSERT_TRUE(update(R"({"usage_stats": false})"));
    {
        std::lock_guard lock(engine->telemetry->mutex);
        EXPECT_FALSE(engine->telemetry->state.enabled);
        EXPECT_TRUE(engine->telemetry->state.events.empty());
    }
    EXPECT_FALSE(fs::exists(queue_file));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, log::LogLevel::info);
    EXPECT_EQ(logged[0].target, "korvendil_core::telemetry");
    EXPECT_EQ(logged[0].message, "statistiques d'utilisation désactivées : file locale effacée");
    // A zero wait returns at once and tells whether the signal was set. It also consumes it, so
    // the check after the second update sees only what that update did.
    EXPECT_TRUE(engine->presence_wake.wait(*setup.time.engine_time().waiter, std::chrono::milliseconds(0)));

    // Put back to show that the cleanup belongs to the change from on to off: repeating false must
    // not delete, log or wake.
    write_file(queue_file, "{}");
    ASSERT_TRUE(update(R"({"usage_stats": false})"));
    EXPECT_TRUE(fs::exists(queue_file)) << "already off: nothing more is deleted";
    EXPECT_FALSE(engine->presence_wake.is_set());
    EXPECT_EQ(logged.size(), 1u);

    ASSERT_TRUE(update(R"({"usage_stats": true})"));
    EXPECT_TRUE(engine->presence_wake.is_set());
    std::lock_guard lock(engine->telemetry->mutex);
    EXPECT_TRUE(engine->telemetry->state.enabled);
    EXPECT_FALSE(engine->telemetry->state.tracker) << "no new launcher session before the next start";
    log::set_log_sink(previous);
}

TEST_F(UpdateSettings, QueuesAutomaticUpdatesOnlyWhenSwitchedOn) {
    // The steps share one engine and depend on their order: only the last goes from off to on, so
    // it alone expects a call.
    const std::pair<const char*, int> steps[] = {
        {R"({"auto_update_games": true})", 0},  // already on
        {R"({"auto_update_games": false})", 0},
        {R"({"auto_update_games": false})", 0},
        {R"({"auto_update_games": true})", 1},
    };
    for (const auto& [patch, calls] : steps) {
        auto_update_calls = 0;
        ASSERT_TRUE(update(patch));
        EXPECT_EQ(auto_update_calls, calls) << patch;
    }
}

TEST(SettingsView, ShowsTheEffectiveLibraryRootAndTheDefaultFolder) {
    const fs::path data = "/home/u/.local/share/korvendil";
    const auto without = settings_view_json(store::default_settings(), data);
    // Comparing the text also fixes the order of the members, which a comparison of values might
    // not show.
    EXPECT_EQ(json::to_json_text(without),
              R"({"language":"system","auto_update_games":true,"minimize_on_launch":false,)"
              R"("library_dir":"/home/u/.local/share/korvendil","usage_stats":true,)"
              R"("default_library_dir":"/home/u/.local/share/korvendil"})");
    const auto chosen = settings_view_json(with([](auto& s) { s.library_dir = "/mnt/jeux"; }), data);
    // A chosen folder is shown with KORVENDIL appended, so /mnt/jeux becomes /mnt/jeux/KORVENDIL,
    // while the default data folder is shown without it.
    EXPECT_EQ(json::get_json_str(chosen, "library_dir"), "/mnt/jeux/KORVENDIL");
    EXPECT_EQ(json::get_json_str(chosen, "default_library_dir"), data.string());
}

// LC_ALL goes before LC_MESSAGES, then LANG. Empty values, C, POSIX and bytes that are not UTF-8
// are passed over, with or without an encoding. The encoding and the @ part are cut off, so
// sr_RS@latin gives sr-RS; if nothing remains, the result is empty.
TEST(DetectSystemLocale, TakesTheFirstUsableVariable) {
    using Env = std::map<std::string, std::string>;
    const std::pair<Env, std::string> cases[] = {
        {{{"LANG", "fr_FR.UTF-8"}}, "fr-FR"},
        {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "de-DE"},
        {{{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "en_GB"}}, "en-GB"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "sr_RS@latin"}}, "sr-RS"},
        {{{"LC_ALL", "\xff\xfe"}, {"LANG", "pt_BR"}}, "pt-BR"},
        {{{"LC_ALL", "en_US"}, {"LANG", "fr_FR"}}, "en-US"},
        {{{"LANG", ".UTF-8"}}, ""},
        {{}, ""},
    };
    for (const auto& [env, expected] : cases) {
        // Replaces the process environment and keeps an unset variable (no value) apart from one
        // set to an empty string.
        const auto lookup = [&env](const char* name) -> std::optional<std::string> {
            auto found = env.find(name);
            if (found == env.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(detect_system_locale(lookup), expected) << (env.empty() ? "" : env.begin()->second);
    }
}

}  // namespace
}  // namespace korvendil::engine
