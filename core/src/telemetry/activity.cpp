/*
 * Turns start-ups, launches, page views, installs and uninstalls into changes of the usage
 * counters and, for most of them, an event. The recording functions share one shape: an inner
 * block holds the statistics lock while counters are compared, updated and saved, then
 * record_event runs after the block. That order is required, because record_event locks the same
 * non-recursive mutex itself. Flags such as "first today" are worked out from the old counters
 * before these are overwritten.
 */
#include "telemetry/activity.hpp"

#include <algorithm>

#include "clock/calendar.hpp"
#include "semver/semver.hpp"
#include "telemetry/events.hpp"
#include "telemetry/json_fields.hpp"
#include "telemetry/session_ops.hpp"

namespace korvendil::telemetry {

namespace {

using json::JsonValue;

std::uint64_t french_day(std::uint64_t t) { return clock::french_local_day(t); }

EventProperties os_properties(const TelemetryContext& context) {
    sysinfo::OsInfo info = context.os_info.value_or(sysinfo::OsInfo{"linux-other", 0, "x86_64"});
    return {
        {"os", json::make_json_string(info.os)},
        {"os_build", json::json_uint(info.os_build)},
        {"arch", json::make_json_string(info.arch)},
    };
}


}  // namespace

// `n` counts earlier launches, so the bands sit one lower than their labels: n = 4 is the fifth
// launch and gives "3-5", n = 5 gives "6-10". record_game_launch compares the result with "1", so
// that label cannot change alone.
const char* launch_ordinal(std::uint64_t n) {
    if (n == 0) return "1";
    if (n == 1) return "2";
    if (n <= 4) return "3-5";
    if (n <= 9) return "6-10";
    return "11+";
}

void start_launcher_statistics(TelemetryContext& context) {
    std::uint64_t now = context.now();
    const std::string& version = context.launcher_version;
    bool first_start = false;
    std::optional<std::string> from_version;
    {
        LockedTelemetry locked(context);
        auto& state = locked.state();
        // Leaving before any counter changes keeps first_start_sent unset, so the first start made
        // with statistics enabled is the one that counts as first.
        if (!state.enabled) return;
        auto& c = state.counters;
        first_start = !c.first_start_sent;
        if (first_start) c.installed_at = now;
        // Must run before last_version is replaced below. A stored 1.2.0 with 1.3.0 running yields
        // from_version 1.2.0; the same or a lower running version yields none.
        if (c.last_version && semver::semver_less(*c.last_version, version)) from_version = c.last_version;
        c.first_start_sent = true;
        c.last_version = version;
        open_launcher_session(locked, now);
        // Saved before the events are recorded: once the file is written, a stop in between loses
        // these events instead of repeating them at the next start.
        save_usage_counters(context.config_dir, c);
    }
    if (first_start) record_event(context, "launcher_first_start", os_properties(context));
    if (from_version)
        record_event(context, "launcher_update_completed", {{"from_version", json::make_json_string(*from_version)}});
    record_event(context, "launcher_start", os_properties(context));
    record_daily_activity(context);
}

void record_daily_activity(TelemetryContext& context) {
    std::uint64_t now = context.now();
    std::uint64_t today = french_day(now);
    EventProperties props;
    {
        LockedTelemetry locked(context);
        auto& state = locked.state();
        auto& c = state.counters;
        // The day is tested and then stored under one lock, so two concurrent calls cannot both
        // record the same day.
        if (!state.enabled || (c.last_day && *c.last_day == today)) return;
        std::string week = clock::format_iso_week(today);
        std::string month = clock::format_year_month(today);
        bool new_week = !c.last_week || *c.last_week != week;
        bool new_month = !c.last_month || *c.last_month != month;
        std::optional<std::uint64_t> since_last;
        // With the clock set back, today can be lower than the stored day; 0 is reported then, as
        // the unsigned subtraction would wrap.
        if (c.last_day) since_last = today > *c.last_day ? today - *c.last_day : 0;
        auto t = static_cast<std::int64_t>(today);
        // Counts the 30 days before today, today excluded: for t = 100, days 70 to 99.
        auto active_30 = std::count_if(c.active_days.begin(), c.active_days.end(),
                                       [t](std::int64_t d) { return t - 30 <= d && d < t; });
        std::optional<std::uint64_t> age_days;
        JsonValue cohort_week = json::json_null();
        if (c.installed_at) {
            std::uint64_t install_day = french_day(*c.installed_at);
            // Age and cohort are given up to day 60 after the first counted start; from day 61, or
            // when that start lies in the future, both are null.
            if (install_day <= today && today - install_day <= 60) {
                age_days = today - install_day;
                cohort_week = json::make_json_string(clock::format_iso_week(install_day));
            }
        }
        c.last_day = today;
        c.last_week = week;
        c.last_month = month;
        c.active_days.push_back(t);
        // Keeps what the next count can need: for t = 100, days up to 69 go and 70 to 100 stay, 31
        // days with today.
        std::erase_if(c.active_days, [t](std::int64_t d) { return d <= t - 31; });
        save_usage_counters(context.config_dir, c);

        props.emplace_back("week", json::json_bool(new_week));
        props.emplace_back("month", json::json_bool(new_month));
        props.emplace_back("cohort_week", std::move(cohort_week));
        props.emplace_back("age_days", uint_or_null(age_days));
        props.emplace_back("since_last_days", uint_or_null(since_last));
        props.emplace_back("games_installed", json::json_uint(state.games_installed));
        // Sent only with the first activity of a month, so the property is missing, not null, on
        // other days.
        if (new_month) props.emplace_back("active_days_30", json::json_uint(static_cast<std::uint64_t>(active_30)));
    }
    record_event(context, "launcher_active", std::move(props));
}

bool record_game_launch(TelemetryContext& context, std::string_view game_id, std::string_view release_id,
                        std::string_view version, bool played_before) {
    std::uint64_t now = context.now();
    const char* ordinal = "unknown";
    bool day_first, week_first, month_first;
    {
        LockedTelemetry locked(context);
        auto& state = locked.state();
        if (!state.enabled) return false;
        auto& g = state.counters.games[std::string(game_id)];
        // A game played before but without a stored count has an unknown number of earlier
        // launches. Its count then stays absent and the ordinal "unknown", rather than starting at
        // 1. Otherwise n = 0 gives "1" and stores 1.
        if (g.launches || !played_before) {
            std::uint64_t n = g.launches.value_or(0);
            ordinal = launch_ordinal(n);
            g.launches = n + 1;
        }
        std::uint64_t today = french_day(now);
        std::string week = clock::format_iso_week(today);
        std::string month = clock::format_year_month(today);
        day_first = !g.day || *g.day != today;
        week_first = !g.week || *g.week != week;
        month_first = !g.month || *g.month != month;
        g.day = today;
        g.week = std::move(week);
        g.month = std::move(month);
        save_usage_counters(context.config_dir, state.counters);
    }
    record_event(context, "game_launch_success",
                 {
                     {"game_id", json::make_json_string(game_id)},
                     {"release_id", json::make_json_string(release_id)},
                     {"version", json::make_json_string(version)},
                     {"ordinal", json::make_json_string(ordinal)},
                     {"day", json::json_bool(day_first)},
                     {"week", json::json_bool(week_first)},
                     {"month", json::json_bool(month_first)},
                 });
    // The string_view makes this a comparison of text, not of pointers. "unknown" gives false, so
    // a game played before is not reported as a first launch.
    return std::string_view(ordinal) == "1";
}

void record_game_uninstall(TelemetryContext& context, std::string_view game_id, std::string_view release_id,
                           std::string_view version) {
    {
        LockedTelemetry locked(context);
        auto& state = locked.state();
        if (!state.enabled) return;
        // The mark is saved with the counters, so it outlives a restart; take_reinstall_mark
        // clears it.
        state.counters.games[std::string(game_id)].uninstalled = true;
        save_usage_counters(context.config_dir, state.counters);
    }
    record_event(context, "game_uninstall",
                 {
                     {"game_id", json::make_json_string(game_id)},
                     {"release_id", json::make_json_string(release_id)},
                     {"version", json::make_json_string(version)},
                 });
}

void set_games_installed(TelemetryContext& context, std::uint64_t count) {
    // Locks directly and does not look at `enabled`. The count lives only in memory and goes out
    // with the next launcher_active.
    std::lock_guard lock(context.mutex);
    context.state.games_installed = count;
}

void record_game_view(TelemetryContext& context, std::string_view game_id) {
    std::uint64_t now = context.now();
    std::uint64_t today = french_day(now);
    bool first_today;
    {
        LockedTelemetry locked(context);
        auto& state = locked.state();
        if (!state.enabled) return;
        auto& g = state.counters.games[std::string(game_id)];
        first_today = !g.view_day || *g.view_day != today;
        // Only the day's first view changes a counter, so later views skip the save, though each
        // still records an event.
        if (first_today) {
            g.view_day = today;
            save_usage_counters(context.config_dir, state.counters);
        }
    }
    record_event(context, "game_view",
                 {{"game_id", json::make_json_string(game_id)}, {"first_today", json::json_bool(first_today)}});
}

std::optional<bool> take_reinstall_mark(TelemetryContext& context, std::string_view game_id, bool kind_is_install,
                                        std::uint64_t games_installed) {
    // Has to finish before the lock below is taken, since it locks the same mutex; being first, it
    // also stores the count while statistics are disabled.
    set_games_installed(context, games_installed);
    LockedTelemetry locked(context);
    auto& state = locked.state();
    if (!state.enabled) return std::nullopt;
    auto& g = state.counters.games[std::string(game_id)];
    // Read before the mark is cleared. A task that is not an install returns false but still
    // clears the mark, so a later install is no reinstall.
    bool reinstall = kind_is_install && g.uninstalled;
    g.uninstalled = false;
    save_usage_counters(context.config_dir, state.counters);
    return reinstall;
}

}  // namespace korvendil::telemetry
