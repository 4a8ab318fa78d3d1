/*
 * Converts the usage counters to and from JSON and keeps them in telemetry.json. Loading goes
 * through the common read step and then the lenient reader; saving builds the JSON once, compares
 * its text with what is on disk and writes only on a difference. The writer and the reader must
 * use the same member names, since a name the reader does not find silently becomes an absent
 * counter.
 */
#include "telemetry/counters.hpp"

#include "errors/core_error.hpp"
#include "fsutil/atomic_write.hpp"
#include "ids/ids.hpp"
#include "log/log.hpp"
#include "store/state_file.hpp"
#include "telemetry/json_fields.hpp"
#include "telemetry/internal/log_target.hpp"

namespace korvendil::telemetry {

namespace {

using json::JsonValue;


// Absent values are written as null, not 0, because the two differ: null launches means an unknown
// count, and record_game_launch treats 0 as no earlier launch.
JsonValue game_counters_json(const GameCounters& g) {
    return json::make_json_object({
        {"launches", uint_or_null(g.launches)},
        {"day", uint_or_null(g.day)},
        {"week", text_or_null(g.week)},
        {"month", text_or_null(g.month)},
        {"view_day", uint_or_null(g.view_day)},
        {"uninstalled", json::json_bool(g.uninstalled)},
    });
}

GameCounters game_counters_from_json(const JsonValue& v) {
    GameCounters g;
    g.launches = json::get_json_uint(v, "launches");
    g.day = json::get_json_uint(v, "day");
    g.week = json::copy_json_str(v, "week");
    g.month = json::copy_json_str(v, "month");
    g.view_day = json::get_json_uint(v, "view_day");
    g.uninstalled = json::get_json_bool(v, "uninstalled").value_or(false);
    return g;
}

}  // namespace

JsonValue usage_counters_json(const UsageCounters& c) {
    JsonValue::Array days;
    days.reserve(c.active_days.size());
    // Day numbers are never negative in practice; a negative one is written as 0
    // rather than as a signed number the reader would skip.
    for (auto d : c.active_days) days.push_back(json::json_uint(d < 0 ? 0 : static_cast<std::uint64_t>(d)));
    JsonValue::Object games;
    games.reserve(c.games.size());
    // The map iterates in id order, so equal counters give the same text each time, which the
    // comparison in save_usage_counters relies on.
    for (const auto& [id, g] : c.games) games.push_back({id, game_counters_json(g)});
    return json::make_json_object({
        {"v", json::json_uint(1)},
        {"installed_at", uint_or_null(c.installed_at)},
        {"first_start_sent", json::json_bool(c.first_start_sent)},
        {"last_version", text_or_null(c.last_version)},
        {"last_day", uint_or_null(c.last_day)},
        {"last_week", text_or_null(c.last_week)},
        {"last_month", text_or_null(c.last_month)},
        {"active_days", JsonValue{std::move(days)}},
        {"games", JsonValue{std::move(games)}},
    });
}

UsageCounters usage_counters_from_json(const JsonValue& v) {
    UsageCounters c;
    c.installed_at = json::get_json_uint(v, "installed_at");
    c.first_start_sent = json::get_json_bool(v, "first_start_sent").value_or(false);
    c.last_version = json::copy_json_str(v, "last_version");
    c.last_day = json::get_json_uint(v, "last_day");
    c.last_week = json::copy_json_str(v, "last_week");
    c.last_month = json::copy_json_str(v, "last_month");
    if (const JsonValue* days = json::get_json_field(v, "active_days"); days && days->as_array()) {
        // Bad elements are dropped one by one and the others keep their order. The upper bound
        // protects the cast: a larger number would become a negative day.
        for (const auto& d : *days->as_array())
            if (d.as_uint() && *d.as_uint() <= static_cast<std::uint64_t>(INT64_MAX))
                c.active_days.push_back(static_cast<std::int64_t>(*d.as_uint()));
    }
    if (const JsonValue* games = json::get_json_field(v, "games"); games && games->as_object()) {
        for (const auto& member : *games->as_object()) {
            if (!ids::is_valid_id(member.key)) continue;
            // emplace does not replace an existing entry, so of two members with the same id the
            // first one counts.
            c.games.emplace(member.key, game_counters_from_json(member.value));
        }
    }
    return c;
}

store::LoadOutcome<UsageCounters> read_telemetry_state_file(const std::filesystem::path& path) {
    // The rules never return none, so `unreadable` can come only from the read step; a document
    // without the known members loads as default counters.
    return store::read_state_value<UsageCounters>(
        path, [](const JsonValue& v) -> std::optional<UsageCounters> { return usage_counters_from_json(v); });
}

void save_usage_counters(const std::filesystem::path& config_dir, const UsageCounters& counters) {
    const std::filesystem::path path = config_dir / "telemetry.json";
    const JsonValue value = usage_counters_json(counters);
    // Every start saves the counters; most starts change none of them.
    if (store::state_file_holds(path, fsutil::json_state_text(value))) return;
    // After a failure the counters in memory stay ahead of the file. The next save finds a
    // different text on disk and tries again, so callers need no retry.
    auto written = fsutil::write_json_atomic(path, value);
    if (!written)
        log::debug(kLogTarget, "repères des statistiques non enregistrés : {}",
                   errors::format_core_error(written.error()));
}

}  // namespace korvendil::telemetry
