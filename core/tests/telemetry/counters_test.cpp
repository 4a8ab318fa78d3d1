/*
 * Checks how the usage counters are stored in telemetry.json and read back. save_usage_counters
 * writes the file in a fixed layout with a .bak copy beside it, and skips the write when nothing
 * needs it. read_telemetry_state_file answers with one of three states, absent, unreadable or
 * loaded, and drops invalid members one at a time instead of refusing the file. Every test works
 * in its own temporary folder.
 */
#include "telemetry/counters.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace korvendil::telemetry {
namespace {

using korvendil::test::read_file;
using korvendil::test::TempDir;
using korvendil::test::write_file;

TEST(UsageCounters, WriteTheFileMembersInOrder) {
    TempDir dir{TempDir::Place::memory};
    UsageCounters c;
    c.installed_at = 1700000000;
    c.first_start_sent = true;
    c.last_version = "1.2.0";
    c.active_days = {20000, 20001};
    // The games are added out of order on purpose: the file lists them sorted by id, alpha before
    // zeta.
    c.games["zeta"].launches = 3;
    c.games["alpha"].uninstalled = true;
    save_usage_counters(dir.path(), c);
    // The full text is compared, so member order, indentation and the final newline are all part
    // of the check. Unset optional values are written as null and not left out.
    EXPECT_EQ(read_file(dir / "telemetry.json"),
              "{\n"
              "  \"v\": 1,\n"
              "  \"installed_at\": 1700000000,\n"
              "  \"first_start_sent\": true,\n"
              "  \"last_version\": \"1.2.0\",\n"
              "  \"last_day\": null,\n"
              "  \"last_week\": null,\n"
              "  \"last_month\": null,\n"
              "  \"active_days\": [\n    20000,\n    20001\n  ],\n"
              "  \"games\": {\n"
              "    \"alpha\": {\n"
              "      \"launches\": null,\n      \"day\": null,\n      \"week\": null,\n      \"month\": null,\n"
              "      \"view_day\": null,\n      \"uninstalled\": true\n"
              "    },\n"
              "    \"zeta\": {\n"
              "      \"launches\": 3,\n      \"day\": null,\n      \"week\": null,\n      \"month\": null,\n"
              "      \"view_day\": null,\n      \"uninstalled\": false\n"
              "    }\n"
              "  }\n"
              "}\n");
    auto back = read_telemetry_state_file(dir / "telemetry.json");
    ASSERT_TRUE(back.is_loaded());
    EXPECT_EQ(back.value()->games.size(), 2u);
    EXPECT_EQ(back.value()->active_days, c.active_days);
    EXPECT_EQ(back.value()->last_version, "1.2.0");
}

// A save that changes nothing leaves the file and its copy in place (the
// same inodes: an atomic write renames a new file over each).
TEST(UsageCounters, ASaveThatChangesNothingWritesNothing) {
    struct Case {
        const char* name;
        // Runs between two saves and may alter the folder or the counters; rewritten then says
        // whether the second save must replace the file.
        std::function<void(const std::filesystem::path& dir, UsageCounters& c)> between;
        bool rewritten;
    };
    // Equal content alone is not enough to skip a write: a changed file mode or a missing copy
    // also forces one, which restores the expected state on disk.
    const Case cases[] = {
        {"the same counters", [](const std::filesystem::path&, UsageCounters&) {}, false},
        {"a counter changed", [](const std::filesystem::path&, UsageCounters& c) { c.games["zeta"].launches = 4; },
         true},
        {"the file's mode changed",
         [](const std::filesystem::path& dir, UsageCounters&) { ::chmod((dir / "telemetry.json").c_str(), 0644); },
         true},
        {"the copy missing",
         [](const std::filesystem::path& dir, UsageCounters&) { std::filesystem::remove(dir / "telemetry.json.bak"); },
         true},
    };
    auto inode = [](const std::filesystem::path& path) {
        struct stat st {};
        // A file that cannot be examined gives inode 0, so a vanished telemetry.json would count
        // as changed.
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir{TempDir::Place::memory};
        UsageCounters counters;
        counters.last_version = "1.2.0";
        counters.games["zeta"].launches = 3;
        save_usage_counters(dir.path(), counters);
        // Taken before the change step, so that the comparison covers everything up to the end of
        // the second save.
        const ino_t before = inode(dir / "telemetry.json");
        c.between(dir.path(), counters);
        save_usage_counters(dir.path(), counters);
        EXPECT_EQ(inode(dir / "telemetry.json") != before, c.rewritten);
        auto back = read_telemetry_state_file(dir / "telemetry.json");
        ASSERT_TRUE(back.is_loaded());
        EXPECT_EQ(back.value()->games.at("zeta").launches, counters.games.at("zeta").launches);
        EXPECT_TRUE(std::filesystem::exists(dir / "telemetry.json.bak"));
    }
}

TEST(UsageCounters, ReadLenientlyAndSkipInvalidGameIds) {
    TempDir dir{TempDir::Place::memory};
    // Values of the wrong type are not converted: the text "2" does not become a launch count of
    // 2, and "oui" does not become true. Negative numbers are refused too, both for installed_at
    // and inside active_days.
    write_file(dir / "telemetry.json",
               R"({"installed_at":-5,"first_start_sent":"oui","last_version":12,"active_days":[3,"x",-1,4],)"
               R"("games":{"Jeu":{"launches":1},"mon_jeu":{},"bon-jeu":{"launches":"2","day":7,"uninstalled":true}}})");
    auto loaded = read_telemetry_state_file(dir / "telemetry.json");
    ASSERT_TRUE(loaded.is_loaded());
    const auto& c = *loaded.value();
    EXPECT_FALSE(c.installed_at);
    EXPECT_FALSE(c.first_start_sent);
    EXPECT_FALSE(c.last_version);
    EXPECT_EQ(c.active_days, (std::vector<std::int64_t>{3, 4}));
    // "Jeu" is skipped for its capital and "mon_jeu" for its underscore, while "bon-jeu" is kept
    // although its launches value is invalid.
    ASSERT_EQ(c.games.size(), 1u);
    const auto& g = c.games.at("bon-jeu");
    EXPECT_FALSE(g.launches);
    EXPECT_EQ(g.day, 7u);
    EXPECT_TRUE(g.uninstalled);
}

TEST(UsageCounters, OnlyTheReadStepMakesTheFileUnreadable) {
    TempDir dir{TempDir::Place::memory};
    EXPECT_TRUE(read_telemetry_state_file(dir / "telemetry.json").is_absent());
    write_file(dir / "telemetry.json", "[1,2]");
    // An array is valid JSON of the wrong shape, and that still counts as loaded. Text that does
    // not parse, such as the lone brace below, makes the file unreadable.
    EXPECT_TRUE(read_telemetry_state_file(dir / "telemetry.json").is_loaded());
    write_file(dir / "telemetry.json", "{");
    EXPECT_TRUE(read_telemetry_state_file(dir / "telemetry.json").is_unreadable());
}

}  // namespace
}  // namespace korvendil::telemetry
