/*
 * Checks what loading does when the main file, its .bak copy or both are missing or damaged, using
 * settings as the sample state. The main file is tried first, then the copy, then the default
 * value. Damaged files are renamed with a time stamp, and a warning logged, when neither file
 * gives a value; if one of them does, both stay where they are. Each test builds a directory,
 * loads through load_settings with a fixed clock, then compares the value, the log and the names
 * left on disk.
 */
#include "store/load_rule.hpp"

#include <csignal>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fsutil/atomic_write.hpp"
#include "log/log.hpp"
#include "store/settings.hpp"
#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::store {
namespace {

using log::LogCapture;
using log::LogLevel;
using test::read_file;
using test::TempDir;
using test::write_file;

// A fixed time makes the set-aside names predictable, for example
// settings.json.corrompu-1700000000.
constexpr std::uint64_t kNow = 1700000000;
// The main and copy texts differ in language and in auto_update_games, and both set
// minimize_on_launch to true where the default is false. A loaded value therefore shows which of
// the three sources it came from.
constexpr const char* kMainOk = R"({"language": "fr", "auto_update_games": false, "minimize_on_launch": true})";
constexpr const char* kCopyOk = R"({"language": "en", "auto_update_games": true, "minimize_on_launch": true})";
// This is well-formed JSON, but "de" is not an accepted language. Damage thus covers files that
// parse and then break a rule, not just broken syntax.
constexpr const char* kDamaged = R"({"language": "de", "auto_update_games": true, "minimize_on_launch": true})";

clock::FunctionClock fixed_clock(std::uint64_t seconds) {
    return clock::FunctionClock([seconds] { return seconds; });
}

// Binds the general load rule to the settings reader and its default, so the tests vary just the
// files and the clock.
Settings load_settings(const std::filesystem::path& path, const clock::Clock& clock) {
    return load_state_file(path, read_settings_file, default_settings(), clock);
}

enum class State { ok, missing, damaged };

// Covers all nine pairs of main and copy states. The pairs with one good file matter most: a
// damaged copy beside a good main, or a damaged main beside a good copy, is left in place without
// a warning. Two missing files are normal too and give the default silently.
TEST(LoadRule, FallbackMatrix) {
    Settings main_value{.language = "fr", .auto_update_games = false, .minimize_on_launch = true};
    Settings copy_value{.language = "en", .auto_update_games = true, .minimize_on_launch = true};
    const std::string main_set_aside = fmt::format("settings.json.corrompu-{}", kNow);
    const std::string copy_set_aside = fmt::format("settings.json.bak.corrompu-{}", kNow);

    struct Case {
        State main, copy;
        Settings expected;
        bool warning;
        std::set<std::string> names_after;  // besides the two bystander files
    } cases[] = {
        {State::ok, State::ok, main_value, false, {"settings.json", "settings.json.bak"}},
        {State::ok, State::missing, main_value, false, {"settings.json"}},
        {State::ok, State::damaged, main_value, false, {"settings.json", "settings.json.bak"}},
        {State::missing, State::ok, copy_value, false, {"settings.json.bak"}},
        {State::missing, State::missing, default_settings(), false, {}},
        {State::missing, State::damaged, default_settings(), true, {copy_set_aside}},
        {State::damaged, State::ok, copy_value, false, {"settings.json", "settings.json.bak"}},
        {State::damaged, State::missing, default_settings(), true, {main_set_aside}},
        {State::damaged, State::damaged, default_settings(), true, {main_set_aside, copy_set_aside}},
    };
    auto clock = fixed_clock(kNow);
    for (const auto& c : cases) {
        // The states print as numbers in the order of the enum: 0 is ok, 1 missing and 2 damaged.
        SCOPED_TRACE(::testing::Message() << "main " << int(c.main) << ", copy " << int(c.copy));
        TempDir dir;
        // Files of the same family that the rule must never touch.
        write_file(dir / "settings.json.tmp", "{");
        write_file(dir / "library.json", "{");
        // A missing state writes nothing at all, since an empty file would count as damaged rather
        // than absent.
        if (c.main != State::missing) write_file(dir / "settings.json", c.main == State::ok ? kMainOk : kDamaged);
        if (c.copy != State::missing) write_file(dir / "settings.json.bak", c.copy == State::ok ? kCopyOk : kDamaged);

        // The capture has to exist before the load, otherwise the warning would be logged unseen.
        LogCapture logs;
        Settings loaded = load_settings(dir / "settings.json", clock);

        EXPECT_EQ(loaded, c.expected);
        // Compares both ways, so a warning in a quiet case fails the test just as a missing one
        // does.
        EXPECT_EQ(logs.contains(LogLevel::warning, "état local illisible"), c.warning);
        auto expected_names = c.names_after;
        expected_names.insert({"settings.json.tmp", "library.json"});
        // Comparing the full set of names catches stray files as well as lost ones, and shows that
        // the two bystanders keep their names.
        EXPECT_EQ(test::entries_of(dir.path()), expected_names);
        // A set-aside file keeps its bytes.
        for (const auto& name : c.names_after) {
            if (name.find(".corrompu-") != std::string::npos) {
                EXPECT_EQ(read_file(dir / name), kDamaged);
            }
        }
    }
}

// The main file does not exist here, yet the warning gives its path and not that of the damaged
// copy. Whoever searches the log by path must look for the main name in both situations.
TEST(LoadRule, WarningNamesTheMainPathEvenWhenOnlyTheCopyIsDamaged) {
    TempDir dir;
    write_file(dir / "settings.json.bak", "not json");
    LogCapture logs;
    auto clock = fixed_clock(kNow);
    load_settings(dir / "settings.json", clock);

    auto records = logs.records();
    // Stops the test when the count is wrong, because the lines below index the first record. It
    // also pins that one load logs a single message.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_EQ(records[0].target, "korvendil_core::store");
    EXPECT_EQ(records[0].message, "état local illisible, mis de côté : " + (dir / "settings.json").string());
}

// With the clock standing still, three damaged files want the same name. The first takes the plain
// stamp and the next two get -1 and -2. Renaming onto the taken name instead would destroy the
// earlier damaged bytes.
TEST(LoadRule, SetAsidesInOneSecondNeverOverwriteEachOther) {
    TempDir dir;
    auto clock = fixed_clock(kNow);
    const auto base = fmt::format("settings.json.corrompu-{}", kNow);
    const std::string contents[] = {"first damage", "second damage", "third damage"};
    for (const auto& bytes : contents) {
        write_file(dir / "settings.json", bytes);
        // Each load moves the main file away, so the next round writes a new file instead of
        // changing one already set aside.
        load_settings(dir / "settings.json", clock);
    }
    EXPECT_EQ(test::entries_of(dir.path()), (std::set<std::string>{base, base + "-1", base + "-2"}));
    EXPECT_EQ(read_file(dir / base), contents[0]);
    EXPECT_EQ(read_file(dir / (base + "-1")), contents[1]);
    EXPECT_EQ(read_file(dir / (base + "-2")), contents[2]);
}

// The link leads to damaged content, so the load fails through it, but the rename acts on the link
// itself. The target keeps its name and bytes, as it may belong to something else.
TEST(LoadRule, SetAsideRenamesTheLinkNotItsTarget) {
    TempDir dir;
    write_file(dir / "elsewhere.json", "{");
    std::filesystem::create_symlink(dir / "elsewhere.json", dir / "settings.json");
    auto clock = fixed_clock(kNow);
    load_settings(dir / "settings.json", clock);
    auto moved = dir / fmt::format("settings.json.corrompu-{}", kNow);
    EXPECT_TRUE(std::filesystem::is_symlink(moved));
    EXPECT_EQ(read_file(dir / "elsewhere.json"), "{");
}

// Whatever kind of file stands in the way is moved, so that the next save can
// put a fresh file there; a name that gives no file is never touched.
TEST(LoadRule, SetsAsideAFolderButNeverADanglingLink) {
    const std::string stamp = fmt::format(".corrompu-{}", kNow);
    // `make` is a plain function pointer, so the lambdas below cannot capture anything and receive
    // the directory as their argument.
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& dir);
        std::set<std::string> names_after;
    } cases[] = {
        {"folder in place of the file",
         [](const std::filesystem::path& dir) {
             std::filesystem::create_directory(dir / "settings.json");
             write_file(dir / "settings.json" / "inside", "kept");
         },
         {"settings.json" + stamp}},
        {"dangling link, damaged copy",
         [](const std::filesystem::path& dir) {
             // The link's target does not exist, so the main file counts as absent rather than
             // damaged and the link stays. The damaged copy is what triggers the warning and the
             // set-aside.
             std::filesystem::create_symlink(dir / "nowhere", dir / "settings.json");
             write_file(dir / "settings.json.bak", kDamaged);
         },
         {"settings.json", "settings.json.bak" + stamp}},
    };
    auto clock = fixed_clock(kNow);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir.path());
        LogCapture logs;
        EXPECT_EQ(load_settings(dir / "settings.json", clock), default_settings());
        EXPECT_TRUE(logs.contains(LogLevel::warning, "état local illisible"));
        EXPECT_EQ(test::entries_of(dir.path()), c.names_after);
        for (const auto& name : c.names_after) {
            // This is true for the moved folder in the first case. For the dangling link it is
            // false without an error, since is_directory follows the link and finds nothing. The
            // file inside shows that the folder was moved whole, not emptied.
            if (std::filesystem::is_directory(dir / name)) {
                EXPECT_EQ(read_file(dir / name / "inside"), "kept");
            }
        }
        // The way is clear for the next save.
        EXPECT_TRUE(fsutil::write_json_atomic(dir / "settings.json", settings_json(default_settings())));
    }
}

}  // namespace
}  // namespace korvendil::store
