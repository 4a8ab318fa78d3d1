/*
 * Exercises the calls that record usage: launcher starts, daily activity, game launches, views and
 * uninstalls. Each test drives a StatsFixture, sets its wall clock or counters by hand, then
 * checks the queued events, the counters in memory and, in some cases, the files on disk. The
 * counters decide what an event says (first of the day, ordinal, age), so many tests seed them
 * before the call. Days, weeks and months follow the French calendar, which is why the timestamps
 * sit close to midnight there.
 */
#include "telemetry/activity.hpp"

#include <gtest/gtest.h>

#include "clock/calendar.hpp"
#include "telemetry/events.hpp"
#include "telemetry/fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::telemetry {
namespace {

using testing::StatsFixture;

// Keeps a missing member apart from one that is present with a JSON null: the first gives
// "<absent>", the second "null".
std::string text_of(const json::JsonValue* v) { return v ? json::to_json_text(*v) : "<absent>"; }

TEST(StartLauncherStatistics, FirstStartRecordsTheStartEventsInOrder) {
    StatsFixture f;
    start_launcher_statistics(*f.context);
    EXPECT_EQ(f.event_types(), (std::vector<std::string>{"launcher_first_start", "launcher_start", "launcher_active"}));
    const auto& c = f.state().counters;
    EXPECT_EQ(c.installed_at, f.time.wall);
    EXPECT_TRUE(c.first_start_sent);
    EXPECT_EQ(c.last_version, "1.10.0");

    const auto& first = f.state().events[0];
    // The comparison starts at "type" because the id written before it is not a value the test
    // controls.
    EXPECT_EQ(json::to_json_text(first).substr(json::to_json_text(first).find("\"type\"")),
              R"("type":"launcher_first_start","at":1751234567,"os":"linux-debian","os_build":12,"arch":"x86_64"})");
    auto today = clock::french_local_day(f.time.wall);
    EXPECT_EQ(text_of(f.last_event_field("week")), "true");
    EXPECT_EQ(text_of(f.last_event_field("month")), "true");
    EXPECT_EQ(text_of(f.last_event_field("cohort_week")), "\"" + clock::format_iso_week(today) + "\"");
    EXPECT_EQ(text_of(f.last_event_field("age_days")), "0");
    EXPECT_EQ(text_of(f.last_event_field("since_last_days")), "null");
    // Today is not counted among the active days, so a first start reports 0.
    EXPECT_EQ(text_of(f.last_event_field("active_days_30")), "0");

    ASSERT_EQ(f.state().sessions.size(), 1u);
    EXPECT_EQ(f.state().sessions[0].kind, "launcher");
    ASSERT_TRUE(f.state().tracker);
    // The counters and the queue reached the disk.
    auto saved = korvendil::test::read_file(f.dir / "telemetry.json");
    EXPECT_NE(saved.find("\"first_start_sent\": true"), std::string::npos);
    EXPECT_NE(korvendil::test::read_file(f.dir / "telemetry-queue.json").find("launcher_active"), std::string::npos);
}

TEST(StartLauncherStatistics, NoticesAnUpdateOnlyFromALowerVersion) {
    struct Case {
        const char* last;
        const char* current;
        bool recorded;
    };
    // Versions compare by number and not as text, so 1.2.0 is lower than 1.10.0, and a pre-release
    // is lower than its release. If either side does not parse as a version, no update is
    // recorded.
    const Case cases[] = {
        {"1.2.0", "1.10.0", true},  {"1.2.0-beta", "1.2.0", true}, {"1.10.0", "1.10.0", false},
        {"1.11.0", "1.10.0", false}, {"dev", "1.10.0", false},      {"1.2.0", "pas une version", false},
    };
    for (const auto& c : cases) {
        UsageCounters counters;
        // Without this the first-start event would be queued too, and the check on the front of
        // the queue below would not hold.
        counters.first_start_sent = true;
        counters.last_version = c.last;
        StatsFixture f(true, counters);
        f.context->launcher_version = c.current;
        start_launcher_statistics(*f.context);
        auto types = f.event_types();
        bool recorded = std::find(types.begin(), types.end(), "launcher_update_completed") != types.end();
        EXPECT_EQ(recorded, c.recorded) << c.last << " -> " << c.current;
        EXPECT_EQ(types.front(), recorded ? "launcher_update_completed" : "launcher_start");
        if (recorded) {
            EXPECT_EQ(text_of(json::get_json_field(f.state().events[0], "from_version")),
                      std::string("\"") + c.last + "\"");
        }
        // The current version is stored even when it is equal, lower or unparsable, so the next
        // start compares against it.
        EXPECT_EQ(f.state().counters.last_version, c.current);
    }
}

TEST(StatisticsDisabled, ChangeNothing) {
    StatsFixture f(false);
    start_launcher_statistics(*f.context);
    record_daily_activity(*f.context);
    // With statistics off a launch reports false even for a game without any count, so the caller
    // does not take it for a first launch.
    EXPECT_FALSE(record_game_launch(*f.context, "jeu", "01HZX3K4M5N6P7Q8R9S0T1V2W3", "1.0.0", false));
    record_game_uninstall(*f.context, "jeu", "r", "1.0.0");
    record_game_view(*f.context, "jeu");
    record_event(*f.context, "launcher_start", {});
    EXPECT_TRUE(f.state().events.empty());
    EXPECT_TRUE(f.state().sessions.empty());
    EXPECT_FALSE(std::filesystem::exists(f.dir / "telemetry.json"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "telemetry-queue.json"));
    set_games_installed(*f.context, 3);
    EXPECT_EQ(f.state().games_installed, 3u);
    // The mark is set straight in the state, since a disabled record_game_uninstall leaves none.
    // The call below must return nullopt, which is distinct from false, and leave the mark in
    // place.
    f.state().counters.games["jeu"].uninstalled = true;
    EXPECT_EQ(take_reinstall_mark(*f.context, "jeu", true, 4), std::nullopt);
    EXPECT_EQ(f.state().games_installed, 4u);  // stored whatever the setting
    EXPECT_TRUE(f.state().counters.games["jeu"].uninstalled);
    EXPECT_FALSE(std::filesystem::exists(f.dir / "telemetry.json"));
}

TEST(RecordDailyActivity, CountsFrenchDaysNotUtcDays) {
    StatsFixture f;
    f.time.wall = 1751319000;  // 2025-06-30T21:30:00Z: still 30 June in France
    record_daily_activity(*f.context);
    record_daily_activity(*f.context);
    EXPECT_EQ(f.state().events.size(), 1u);
    // Only one hour has passed, but France is two hours ahead of UTC in summer, so the local date
    // moves from 30 June to 1 July. Those are a Monday and a Tuesday, hence a new month within the
    // same week.
    f.time.wall = 1751322600;  // 2025-06-30T22:30:00Z: 1 July in France
    record_daily_activity(*f.context);
    ASSERT_EQ(f.state().events.size(), 2u);
    EXPECT_EQ(text_of(f.last_event_field("since_last_days")), "1");
    EXPECT_EQ(text_of(f.last_event_field("month")), "true");  // a new French month
    EXPECT_EQ(text_of(f.last_event_field("week")), "false");
}

TEST(RecordDailyActivity, FollowsTheFrenchDayAcrossTheEndOfSummerTime) {
    StatsFixture f;
    // The third call comes exactly 86400 seconds after the second and still falls on 26 October,
    // because that day lasts 25 hours. Dividing elapsed seconds by 86400 would count a day too
    // many here.
    const std::pair<std::uint64_t, std::size_t> calls[] = {
        {1761427800, 1},  // 2025-10-25T21:30Z: 23:30 summer time on 25 October
        {1761431400, 2},  // 2025-10-25T22:30Z: 00:30 on 26 October
        {1761517800, 2},  // 2025-10-26T22:30Z: 23:30 winter time, still 26 October
        {1761521400, 3},  // 2025-10-26T23:30Z: 00:30 on 27 October
    };
    for (auto [wall, events] : calls) {
        f.time.wall = wall;
        record_daily_activity(*f.context);
        EXPECT_EQ(f.state().events.size(), events) << wall;
    }
    EXPECT_EQ(text_of(f.last_event_field("since_last_days")), "1");
}

TEST(RecordDailyActivity, KeepsThirtyOneDaysAndCountsTheLastThirty) {
    StatsFixture f;
    std::int64_t t = static_cast<std::int64_t>(clock::french_local_day(f.time.wall));
    // The pruning keeps t - 30 and drops t - 31, which leaves 31 days once today is added. The
    // reported count covers the thirty days before today, here t - 30 and t - 1, so it is 2.
    f.state().counters.active_days = {t - 40, t - 31, t - 30, t - 1};
    f.state().counters.last_day = static_cast<std::uint64_t>(t - 1);
    f.state().counters.last_month = "1999-01";
    f.state().counters.installed_at = f.time.wall - 61 * 86400;
    record_daily_activity(*f.context);
    EXPECT_EQ(f.state().counters.active_days, (std::vector<std::int64_t>{t - 30, t - 1, t}));
    EXPECT_EQ(text_of(f.last_event_field("active_days_30")), "2");
    EXPECT_EQ(text_of(f.last_event_field("age_days")), "null");  // installed more than 60 days ago
    EXPECT_EQ(text_of(f.last_event_field("cohort_week")), "null");
}

TEST(RecordGameLaunch, GivesOrdinalsFromTheCount) {
    // The first number is the count before the call, and the ordinal describes the launch being
    // made: a stored 4 makes this the fifth launch, still "3-5", while a stored 5 makes it the
    // sixth, "6-10".
    const std::pair<std::uint64_t, const char*> cases[] = {{0, "1"},    {1, "2"},    {2, "3-5"}, {4, "3-5"},
                                                           {5, "6-10"}, {9, "6-10"}, {10, "11+"}};
    for (auto [count, ordinal] : cases) {
        StatsFixture f;
        f.state().counters.games["jeu"].launches = count;
        bool first = record_game_launch(*f.context, "jeu", "01HZX3K4M5N6P7Q8R9S0T1V2W3", "1.0.0", true);
        EXPECT_EQ(text_of(f.last_event_field("ordinal")), std::string("\"") + ordinal + "\"") << count;
        EXPECT_EQ(first, count == 0);
        EXPECT_EQ(f.state().counters.games["jeu"].launches, count + 1);
    }
}

TEST(RecordGameLaunch, AnUnknownCountStaysUnknown) {
    StatsFixture f;
    // The last argument settles what a missing count means. With true the earlier launches are
    // unknown, so the count stays empty and the launch is not called the first; with false, as in
    // the second fixture, counting starts at zero.
    EXPECT_FALSE(record_game_launch(*f.context, "jeu", "r", "1.0.0", true));
    EXPECT_FALSE(record_game_launch(*f.context, "jeu", "r", "1.0.0", true));
    EXPECT_EQ(text_of(f.last_event_field("ordinal")), "\"unknown\"");
    EXPECT_FALSE(f.state().counters.games["jeu"].launches);
    // The first launch of the day, week and month is still noticed.
    EXPECT_EQ(text_of(json::get_json_field(f.state().events[0], "day")), "true");
    EXPECT_EQ(text_of(f.last_event_field("day")), "false");

    StatsFixture fresh;
    EXPECT_TRUE(record_game_launch(*fresh.context, "jeu", "r", "1.0.0", false));
    EXPECT_EQ(fresh.state().counters.games["jeu"].launches, 1u);
}

TEST(RecordGameView, FirstViewOfTheDayOnlyWritesTheCounters) {
    StatsFixture f;
    record_game_view(*f.context, "jeu");
    ASSERT_TRUE(std::filesystem::exists(f.dir / "telemetry.json"));
    // Removing the file makes a second write visible: if the next view saved the counters, the
    // file would be back.
    std::filesystem::remove(f.dir / "telemetry.json");
    record_game_view(*f.context, "jeu");
    EXPECT_FALSE(std::filesystem::exists(f.dir / "telemetry.json"));  // not written again
    ASSERT_EQ(f.state().events.size(), 2u);
    EXPECT_EQ(text_of(json::get_json_field(f.state().events[0], "first_today")), "true");
    EXPECT_EQ(text_of(f.last_event_field("first_today")), "false");
}

TEST(ReinstallMark, IsReadAndClearedWhenAnInstallCompletes) {
    StatsFixture f;
    record_game_uninstall(*f.context, "jeu", "r", "1.0.0");
    EXPECT_EQ(f.event_types().back(), "game_uninstall");
    // Taking the mark also clears it, so the second call returns false. The installed count passed
    // along is stored as well.
    EXPECT_EQ(take_reinstall_mark(*f.context, "jeu", true, 4), true);
    EXPECT_EQ(take_reinstall_mark(*f.context, "jeu", true, 4), false);
    EXPECT_EQ(f.state().games_installed, 4u);
    record_game_uninstall(*f.context, "jeu", "r", "1.0.0");
    EXPECT_EQ(take_reinstall_mark(*f.context, "jeu", false, 4), false);  // a repair is no reinstall
}

TEST(RecordEvent, KeepsTheNewestFiveHundred) {
    StatsFixture f;
    // The 501 events are numbered 0 to 500; one over the limit, number 0 is dropped and number 1
    // becomes the front.
    for (std::uint64_t i = 0; i < 501; ++i) record_event(*f.context, "game_view", {{"n", json::json_uint(i)}});
    ASSERT_EQ(f.state().events.size(), 500u);
    EXPECT_EQ(text_of(json::get_json_field(f.state().events.front(), "n")), "1");
    // Members keep their insertion order, so id, type and at can be checked by index ahead of the
    // event's own members.
    const auto& first = *f.state().events.front().as_object();
    EXPECT_EQ(first[0].key, "id");
    EXPECT_EQ(first[0].value.as_string()->size(), 32u);
    EXPECT_EQ(first[1].key, "type");
    EXPECT_EQ(first[2].key, "at");
}

TEST(TelemetryReason, ReducesCodes) {
    // Several error kinds share one reason, and some, such as launcher_outdated, fall into
    // "other". EXPECT_STREQ compares the characters, as the function returns C strings and not
    // std::string.
    EXPECT_STREQ(telemetry_reason_for_kind(ErrorKind::launcher_outdated), "other");
    EXPECT_STREQ(telemetry_reason_for_kind(ErrorKind::rollback_rejected), "signature_invalid");
    EXPECT_STREQ(telemetry_reason_for_kind(ErrorKind::manifest_invalid), "signature_invalid");
    EXPECT_STREQ(telemetry_reason_for_kind(ErrorKind::archive_corrupt), "archive");
    EXPECT_STREQ(telemetry_reason_for_kind(ErrorKind::game_running), "busy");
    EXPECT_STREQ(telemetry_reason_for_kind(ErrorKind::exec_not_allowed), "other");
    EXPECT_STREQ(telemetry_reason_for_kind(ErrorKind::disk_space), "disk_space");
}

}  // namespace
}  // namespace korvendil::telemetry
