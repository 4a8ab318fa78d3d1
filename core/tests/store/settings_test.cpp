/*
 * Checks which settings files are accepted, what missing or odd optional members turn into, and
 * the exact JSON form. The language and the two switches are required and strictly typed, so a
 * mistake there makes the file unreadable, while library_dir and usage_stats fall back on their
 * own. Text goes in through read_text and a temporary file; values go out through settings_json
 * and, in one test, back in again.
 */
#include "store/settings.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace korvendil::store {
namespace {

using test::TempDir;
using test::write_file;

LoadOutcome<Settings> read_text(std::string_view text) {
    TempDir dir;
    write_file(dir / "settings.json", text);
    return read_settings_file(dir / "settings.json");
}

// Each object here spoils one required member, by leaving it out or giving it a wrong type or
// value. The language is case-sensitive, so "FR" fails where "fr" would pass, and 1 or "false" is
// not converted to a boolean.
TEST(SettingsFile, RequiresTheLanguageAndBothSwitches) {
    for (const char* text : {
             R"([])",
             R"({"auto_update_games": true, "minimize_on_launch": false})",
             R"({"language": "de", "auto_update_games": true, "minimize_on_launch": false})",
             R"({"language": "FR", "auto_update_games": true, "minimize_on_launch": false})",
             R"({"language": null, "auto_update_games": true, "minimize_on_launch": false})",
             R"({"language": "fr", "minimize_on_launch": false})",
             R"({"language": "fr", "auto_update_games": 1, "minimize_on_launch": false})",
             R"({"language": "fr", "auto_update_games": true})",
             R"({"language": "fr", "auto_update_games": true, "minimize_on_launch": "false"})",
         }) {
        EXPECT_TRUE(read_text(text).is_unreadable()) << text;
    }
}

TEST(SettingsFile, OptionalMembersFallBackLeniently) {
    struct Case {
        // Raw JSON that begins with its own comma, because it is appended to an object that
        // already has members.
        const char* extra;
        std::optional<std::filesystem::path> library_dir;
        bool usage_stats;
    } cases[] = {
        {"", std::nullopt, true},
        {R"(, "usage_stats": false)", std::nullopt, false},
        {R"(, "usage_stats": 0)", std::nullopt, true},
        {R"(, "usage_stats": "false")", std::nullopt, true},
        {R"(, "library_dir": 5)", std::nullopt, true},
        {R"(, "library_dir": null)", std::nullopt, true},
        {R"(, "library_dir": "/a\u0000b")", std::nullopt, true},  // names no folder the system can open
        {R"(, "library_dir": "/mnt/jeux", "schema": 9, "other": [])", "/mnt/jeux", true},
    };
    // usage_stats turns off for a literal false alone, so 0 and "false" leave it on. A library_dir
    // that is not a usable path becomes absent without refusing the file, and unknown members are
    // ignored.
    for (const auto& c : cases) {
        auto text = std::string(R"({"language": "en", "auto_update_games": false, "minimize_on_launch": true)") +
                    c.extra + "}";
        auto outcome = read_text(text);
        ASSERT_TRUE(outcome.is_loaded()) << text;
        Settings expected{.language = "en", .library_dir = c.library_dir, .auto_update_games = false,
                          .minimize_on_launch = true, .usage_stats = c.usage_stats};
        EXPECT_EQ(*outcome.value(), expected) << text;
    }
}

// The text order is part of the check: library_dir comes after the two switches in the JSON,
// although the struct has it before them. An unset folder is written as null instead of being left
// out.
TEST(SettingsFile, JsonFormHasItsMembersInOrderAndReadsBack) {
    Settings s{.language = "fr", .library_dir = "/home/u/Jeux", .auto_update_games = false,
               .minimize_on_launch = true, .usage_stats = false};
    EXPECT_EQ(json::to_json_text(settings_json(s)),
              R"({"language":"fr","auto_update_games":false,"minimize_on_launch":true,)"
              R"("library_dir":"/home/u/Jeux","usage_stats":false})");
    EXPECT_EQ(json::to_json_text(settings_json(default_settings())),
              R"({"language":"system","auto_update_games":true,"minimize_on_launch":false,)"
              R"("library_dir":null,"usage_stats":true})");

    // The default must read back as well, which shows that "system" is an accepted language and
    // that a null folder returns as absent.
    for (const Settings& value : {s, default_settings()}) {
        auto outcome = read_text(json::to_json_text(settings_json(value)));
        ASSERT_TRUE(outcome.is_loaded());
        EXPECT_EQ(*outcome.value(), value);
    }
}

TEST(SettingsFile, LibraryFolderThatIsNotUtf8IsWrittenLossily) {
    Settings s;
    // The literal is split because "a" is a hex digit and would otherwise join the \xff escape.
    // Byte 0xFF cannot occur in UTF-8, so the JSON gets the three bytes of the replacement
    // character U+FFFD in its place. The original name cannot be recovered from the file after
    // that.
    s.library_dir = std::filesystem::path("/jeux/\xff" "a");
    EXPECT_EQ(*json::get_json_str(settings_json(s), "library_dir"), "/jeux/\xEF\xBF\xBD" "a");
}

}  // namespace
}  // namespace korvendil::store
