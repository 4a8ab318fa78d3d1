#include "telemetry/counters.hpp"

#include "errors/core_error.hpp"
#include "fsutil/atomic_write.hpp"
#include "ids/ids.hpp"
#include "log/log.hpp"
#include "store/state_file.hpp"

namespace korvendil::telemetry {

namespace {

using json::JsonValue;

JsonValue opt_uint(const std::optional<std::uint64_t>& v) { return v ? json::json_uint(*v) : json::json_null(); }
JsonValue opt_text(const std::optional<std::string>& v) { return v ? json::make_json_string(*v) : json::json_null(); }

std::optional<std::uint64_t> read_uint(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = json::get_json_field(obj, key);
    if (v && v->as_uint()) return *v->as_uint();
    return std::nullopt;
}

std::optional<std::string> read_text(const JsonValue& obj, std::string_view key) {
    return json::copy_json_str(obj, key);
}

bool read_bool(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = json::get_json_field(obj, key);
    return v && v->as_bool() && *v->as_bool();
}

JsonValue game_counters_json(const GameCounters& g) {
    return json::make_json_object({
        {"launches", opt_uint(g.launches)},
        {"day", opt_uint(g.day)},
        {"week", opt_text(g.week)},
        {"month", opt_text(g.month)},
        {"view_day", opt_uint(g.view_day)},
        {"uninstalled", json::json_bool(g.uninstalled)},
    });
}

GameCounters game_counters_from_json(const JsonValue& v) {
    GameCounters g;
    g.launches = read_uint(v, "launches");
    g.day = read_uint(v, "day");
    g.week = read_text(v, "week");
    g.month = read_text(v, "month");
    g.view_day = read_uint(v, "view_day");
    g.uninstalled = read_bool(v, "uninstalled");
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
    for (const auto& [id, g] : c.games) games.push_back({id, game_counters_json(g)});
    return json::make_json_object({
        {"v", json::json_uint(1)},
        {"installed_at", opt_uint(c.installed_at)},
        {"first_start_sent", json::json_bool(c.first_start_sent)},
        {"last_version", opt_text(c.last_version)},
        {"last_day", opt_uint(c.last_day)},
        {"last_week", opt_text(c.last_week)},
        {"last_month", opt_text(c.last_month)},
        {"active_days", JsonValue{std::move(days)}},
        {"games", JsonValue{std::move(games)}},
    });
}

UsageCounters usage_counters_from_json(const JsonValue& v) {
    UsageCounters c;
    c.installed_at = read_uint(v, "installed_at");
    c.first_start_sent = read_bool(v, "first_start_sent");
    c.last_version = read_text(v, "last_version");
    c.last_day = read_uint(v, "last_day");
    c.last_week = read_text(v, "last_week");
    c.last_month = read_text(v, "last_month");
    if (const JsonValue* days = json::get_json_field(v, "active_days"); days && days->as_array()) {
        for (const auto& d : *days->as_array())
            if (d.as_uint() && *d.as_uint() <= static_cast<std::uint64_t>(INT64_MAX))
                c.active_days.push_back(static_cast<std::int64_t>(*d.as_uint()));
    }
    if (const JsonValue* games = json::get_json_field(v, "games"); games && games->as_object()) {
        for (const auto& member : *games->as_object()) {
            if (!ids::is_valid_id(member.key)) continue;
            c.games.emplace(member.key, game_counters_from_json(member.value));
        }
    }
    return c;
}

store::LoadOutcome<UsageCounters> read_telemetry_state_file(const std::filesystem::path& path) {
    return store::read_state_value<UsageCounters>(
        path, [](const JsonValue& v) -> std::optional<UsageCounters> { return usage_counters_from_json(v); });
}

void save_usage_counters(const std::filesystem::path& config_dir, const UsageCounters& counters) {
    auto written = fsutil::write_json_atomic(config_dir / "telemetry.json", usage_counters_json(counters));
    if (!written)
        log::debug("korvendil_core::telemetry", "repères des statistiques non enregistrés : {}",
                   errors::format_core_error(written.error()));
}

}  // namespace korvendil::telemetry
