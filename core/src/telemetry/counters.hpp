// The usage counters kept in telemetry.json. They never leave the machine;
// only the events built from them do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "store/load_outcome.hpp"

namespace korvendil::telemetry {

struct GameCounters {
    std::optional<std::uint64_t> launches;  // absent: unknown
    std::optional<std::uint64_t> day;       // French local day of the last launch
    std::optional<std::string> week;
    std::optional<std::string> month;
    std::optional<std::uint64_t> view_day;  // French local day of the last game-page view
    bool uninstalled = false;
};

struct UsageCounters {
    std::optional<std::uint64_t> installed_at;
    bool first_start_sent = false;
    std::optional<std::string> last_version;
    std::optional<std::uint64_t> last_day;
    std::optional<std::string> last_week;
    std::optional<std::string> last_month;
    std::vector<std::int64_t> active_days;        // oldest first, the last 31 days
    std::map<std::string, GameCounters> games;    // ordered by game id, byte by byte
};

// The telemetry.json object, members in file order.
json::JsonValue usage_counters_json(const UsageCounters& counters);

// The counters in a telemetry.json value, read leniently: a missing member or
// one of another type counts as absent; game entries with invalid ids are skipped.
UsageCounters usage_counters_from_json(const json::JsonValue& value);

// Loaded, Absent or Unreadable, after the common read step of every state file.
store::LoadOutcome<UsageCounters> read_telemetry_state_file(const std::filesystem::path& path);

// Writes telemetry.json in `config_dir`, unless it and its copy already hold
// these counters. A failure is only logged at debug level.
void save_usage_counters(const std::filesystem::path& config_dir, const UsageCounters& counters);

}  // namespace korvendil::telemetry
