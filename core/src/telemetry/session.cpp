/*
 * Converts session records to and from JSON and measures how long the launcher has been awake or
 * suspended. The upload form comes from session_json, and queued_session_json extends it with
 * local bookkeeping that read_session_record restores on the next run. A LauncherTracker
 * accumulates fractional seconds: start_tracker sets its reference points, tick_session_time adds
 * the time since the previous tick, and whole_seconds turns the totals into record counters. Both
 * clocks come through TelemetryTime, so the accounting depends on no global clock.
 */
#include "telemetry/session.hpp"

#include <cmath>
#include <limits>

#include "clock/clock.hpp"
#include "telemetry/json_fields.hpp"

namespace korvendil::telemetry {

namespace {

using json::JsonValue;


// Accepts either letter case; a wrong length is refused before the characters are looked at.
bool is_hex_id(std::string_view s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

double seconds_between(MonoTime from, MonoTime to) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return static_cast<double>(ns) / 1e9;
}

}  // namespace

TelemetryTime TelemetryTime::system() {
    return TelemetryTime{[] { return std::chrono::steady_clock::now(); }, [] { return clock::now_unix_seconds(); }};
}

// Absent optionals are written as null, so the set of keys depends on the kind alone: 14 members
// for a game, 10 for a launcher.
JsonValue session_json(const SessionRecord& r) {
    std::vector<std::pair<std::string, JsonValue>> m;
    m.reserve(14);
    m.emplace_back("id", json::make_json_string(r.id));
    m.emplace_back("kind", json::make_json_string(r.kind));
    m.emplace_back("seq", json::json_uint(r.seq));
    if (r.kind == "game") {
        m.emplace_back("game_id", text_or_null(r.game_id));
        m.emplace_back("release_id", text_or_null(r.release_id));
        m.emplace_back("version", text_or_null(r.version));
        m.emplace_back("first_launch", json::json_bool(r.first_launch));
    }
    m.emplace_back("started_at", json::json_uint(r.started_at));
    m.emplace_back("open_s", json::json_uint(r.open_s));
    m.emplace_back("foreground_s", uint_or_null(r.foreground_s));
    m.emplace_back("suspended_s", json::json_uint(r.suspended_s));
    m.emplace_back("state", json::make_json_string(r.state));
    m.emplace_back("end", text_or_null(r.end));
    m.emplace_back("ended_at", uint_or_null(r.ended_at));
    return json::make_json_object(std::move(m));
}

JsonValue queued_session_json(const SessionRecord& r) {
    JsonValue v = session_json(r);
    // session_json returns an object in every case, so the dereference is valid. These members
    // stay out of the uploaded form.
    auto& members = *v.as_object();
    members.push_back({"pid", json::json_uint(r.pid)});
    members.push_back({"launcher_exited", json::json_bool(r.launcher_exited)});
    members.push_back({"sent_seq", json::json_uint(r.sent_seq)});
    members.push_back({"updated_at", json::json_uint(r.updated_at)});
    return v;
}

std::optional<SessionRecord> read_session_record(const JsonValue& v) {
    auto id = json::get_json_str(v, "id");
    auto kind = json::get_json_str(v, "kind");
    auto seq = json::get_json_uint(v, "seq");
    auto started_at = json::get_json_uint(v, "started_at");
    auto state = json::get_json_str(v, "state");
    // The mandatory members are checked before a record is built, so a caller gets a complete
    // record or none.
    if (!id || !is_hex_id(*id)) return std::nullopt;
    if (!kind || (*kind != "launcher" && *kind != "game")) return std::nullopt;
    if (!seq || !started_at) return std::nullopt;
    if (!state || (*state != "open" && *state != "closed" && *state != "incomplete")) return std::nullopt;

    SessionRecord r;
    r.id = *id;
    r.kind = *kind;
    r.seq = *seq;
    r.started_at = *started_at;
    r.state = *state;
    r.open_s = json::get_json_uint(v, "open_s").value_or(0);
    r.suspended_s = json::get_json_uint(v, "suspended_s").value_or(0);
    // A missing sent_seq becomes 0, which makes a record with seq 1 or more count as unsent: it is
    // uploaded again rather than lost.
    r.sent_seq = json::get_json_uint(v, "sent_seq").value_or(0);
    r.updated_at = json::get_json_uint(v, "updated_at").value_or(0);
    r.foreground_s = json::get_json_uint(v, "foreground_s");
    r.ended_at = json::get_json_uint(v, "ended_at");
    r.game_id = json::copy_json_str(v, "game_id");
    r.release_id = json::copy_json_str(v, "release_id");
    r.version = json::copy_json_str(v, "version");
    r.end = json::copy_json_str(v, "end");
    r.first_launch = json::get_json_bool(v, "first_launch").value_or(false);
    r.launcher_exited = json::get_json_bool(v, "launcher_exited").value_or(false);
    r.pid = static_cast<std::uint32_t>(json::get_json_uint(v, "pid").value_or(0));
    return r;
}

// One monotonic reading serves both the tick and the heartbeat, so the first heartbeat falls due
// 30 s after the start.
LauncherTracker start_tracker(std::string session_id, const TelemetryTime& time) {
    MonoTime now = time.mono();
    LauncherTracker t;
    t.session_id = std::move(session_id);
    t.last_tick = now;
    t.last_heartbeat = now;
    t.last_wall = time.wall();
    return t;
}

// Ticks must come at most 30 s apart while the launcher runs, since the whole gap goes to one
// counter and a longer one counts as suspended even if the machine was awake.
void tick_session_time(LauncherTracker& t, const TelemetryTime& time) {
    MonoTime now = time.mono();
    double mono = seconds_between(t.last_tick, now);
    std::uint64_t wall = time.wall();
    double gap = mono;
    // The monotonic clock may stand still during sleep, so the larger of the two gaps is used: 5 s
    // monotonic against 3600 s on the wall gives 3600 s suspended. If the wall clock was set back,
    // the unsigned subtraction would wrap, so the monotonic gap stands alone.
    if (wall >= t.last_wall) gap = std::max(mono, static_cast<double>(wall - t.last_wall));
    t.last_tick = now;
    t.last_wall = wall;
    if (gap > 30.0)
        t.suspended_s += gap;
    else
        t.open_s += gap;
}

bool heartbeat_due(LauncherTracker& t, const TelemetryTime& time) {
    MonoTime now = time.mono();
    if (now - t.last_heartbeat >= kHeartbeatInterval) {
        // The period restarts from now, not from the missed deadline: a check 47 s after the last
        // heartbeat makes the next one due at 77 s, with no burst to catch up.
        t.last_heartbeat = now;
        return true;
    }
    return false;
}

// The bound is 2^64, which a double holds exactly, while the largest 64-bit integer has no exact
// double. Converting NaN or an out-of-range value would be undefined behaviour, so those cases
// return first; 59.9 gives 59.
std::uint64_t whole_seconds(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) return 0;
    if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(seconds);
}

}  // namespace korvendil::telemetry
