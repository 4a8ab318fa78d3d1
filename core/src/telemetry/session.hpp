// Session records (one run of the launcher or of a game) and the live time
// accounting that feeds them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "json/json.hpp"

namespace korvendil::telemetry {

using MonoTime = std::chrono::steady_clock::time_point;

// The two time sources of the session accounting; tests replace them.
struct TelemetryTime {
    std::function<MonoTime()> mono;        // the monotonic clock (stops while the machine sleeps)
    std::function<std::uint64_t()> wall;   // wall-clock unix seconds
    static TelemetryTime system();
};

struct SessionRecord {
    std::string id;            // 32 hex digits
    std::string kind;          // "launcher" or "game"
    std::uint64_t seq = 1;     // version of the record
    std::uint64_t started_at = 0;
    std::uint64_t open_s = 0;
    std::optional<std::uint64_t> foreground_s;  // game sessions only
    std::uint64_t suspended_s = 0;
    std::string state = "open";  // "open", "closed" or "incomplete"
    std::optional<std::string> end;
    std::optional<std::uint64_t> ended_at;
    std::optional<std::string> game_id, release_id, version;
    bool first_launch = false;
    std::uint32_t pid = 0;
    bool launcher_exited = false;
    std::uint64_t sent_seq = 0;  // highest seq the service accepted
    std::uint64_t updated_at = 0;

    bool fully_sent() const { return seq <= sent_seq; }
    bool is_open() const { return state == "open"; }
};

struct LauncherTracker {
    std::string session_id;
    MonoTime last_tick;
    MonoTime last_heartbeat;
    double open_s = 0;
    double foreground_s = 0;
    double suspended_s = 0;
    std::uint64_t last_wall = 0;
};

// The session JSON sent to the service: id, kind, seq, the game members for a
// game session, then started_at … ended_at.
json::JsonValue session_json(const SessionRecord& record);

// The session JSON followed by the queue-only members pid, launcher_exited,
// sent_seq and updated_at, as telemetry-queue.json keeps it.
json::JsonValue queued_session_json(const SessionRecord& record);

// The record in a queue element, or none when id, kind, seq, started_at or
// state is missing or malformed; every other member is read leniently.
std::optional<SessionRecord> read_session_record(const json::JsonValue& value);

// A tracker starting now, for the session `session_id`.
LauncherTracker start_tracker(std::string session_id, const TelemetryTime& time);

// Counts the time since the last tick as awake, or, when it passes 30 s on the
// monotonic or the wall clock, as suspended.
void tick_session_time(LauncherTracker& tracker, const TelemetryTime& time);

// The time between two heartbeats of a running launcher session.
inline constexpr std::chrono::seconds kHeartbeatInterval{30};

// True, and restarts the 30 s period, when 30 whole seconds have passed since
// the last heartbeat.
bool heartbeat_due(LauncherTracker& tracker, const TelemetryTime& time);

// Whole seconds of a float count: the fraction dropped, negative and NaN give 0,
// values past the 64-bit range the largest value.
std::uint64_t whole_seconds(double seconds);

}  // namespace korvendil::telemetry
