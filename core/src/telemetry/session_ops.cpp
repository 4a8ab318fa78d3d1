/*
 * Moves session records through their life: opened at launch, raised by heartbeats, closed at exit
 * or marked interrupted by the next run. Changes that the service must learn about raise seq above
 * sent_seq, which is how the uploader finds records to send. Functions taking a LockedTelemetry or
 * a TelemetryState run under the caller's lock, while those taking a TelemetryContext and changing
 * the state lock it themselves and must not be called with it held. Disabling takes two steps,
 * clearing the state under the lock and deleting the file after it.
 */
#include "telemetry/session_ops.hpp"

#include <algorithm>
#include <limits>

#include "ids/ids.hpp"
#include "log/log.hpp"
#include "telemetry/queue.hpp"
#include "telemetry/internal/log_target.hpp"

namespace korvendil::telemetry {

namespace {

// Records read back from the queue file may hold any counts; an end past the
// 64-bit range is the largest instant rather than a wrapped one.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Comparing b with the room left above a avoids performing the overflowing addition: with a 5
    // below the maximum and b at 10, the result is the maximum.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

void open_launcher_session(LockedTelemetry& locked, std::uint64_t now) {
    TelemetryContext& context = locked.context();
    TelemetryState& state = locked.state();
    for (auto& s : state.sessions) {
        if (s.kind != "launcher" || !s.is_open()) continue;
        s.state = "incomplete";
        s.end = "interrupted";
        // The real end of an interrupted run is unknown, so it is rebuilt from the last saved
        // counters: started at 1000, open 120 s and suspended 30 s gives 1150.
        s.ended_at = saturating_add(saturating_add(s.started_at, s.open_s), s.suspended_s);
        s.seq += 1;
    }
    SessionRecord r;
    r.id = ids::generate_random_id();
    r.kind = "launcher";
    r.seq = 1;
    r.started_at = now;
    r.updated_at = now;
    // The record is copied, not moved, because the tracker below still needs its id to find this
    // session again at close.
    state.sessions.push_back(r);
    state.tracker = start_tracker(r.id, context.time);
}

std::optional<std::string> open_game_session(TelemetryContext& context, std::string_view game_id,
                                             std::string_view release_id, std::string_view version,
                                             std::uint32_t pid, bool first_launch) {
    std::uint64_t now = context.now();
    LockedTelemetry locked(context);
    auto& state = locked.state();
    if (!state.enabled) return std::nullopt;
    SessionRecord r;
    r.id = ids::generate_random_id();
    r.kind = "game";
    r.started_at = now;
    r.updated_at = now;
    r.foreground_s = 0;
    r.game_id = std::string(game_id);
    r.release_id = std::string(release_id);
    r.version = std::string(version);
    r.first_launch = first_launch;
    r.pid = pid;
    // The id is copied out first because the record is moved into the list and could even be
    // evicted by the loop below.
    std::string id = r.id;
    state.sessions.push_back(std::move(r));
    while (state.sessions.size() > kMaxQueuedSessions) {
        auto finished = std::find_if(state.sessions.begin(), state.sessions.end(),
                                     [](const SessionRecord& s) { return !s.is_open(); });
        // Finished records go first because an open one still has updates to come. With no
        // finished record the front one is dropped, so each pass removes a record and the loop
        // ends.
        state.sessions.erase(finished != state.sessions.end() ? finished : state.sessions.begin());
    }
    save_event_queue(locked);
    return id;
}

void heartbeat_session(TelemetryContext& context, std::string_view session_id, std::optional<double> foreground,
                       double open, double suspended) {
    std::uint64_t now = context.now();
    LockedTelemetry locked(context);
    auto& state = locked.state();
    if (!state.enabled) return;
    auto it = std::find_if(state.sessions.begin(), state.sessions.end(),
                           [&](const SessionRecord& s) { return s.id == session_id && s.is_open(); });
    if (it != state.sessions.end()) {
        // The maximum keeps a counter from going backwards: a stored 90 stays 90 when 61.7 is
        // reported.
        it->open_s = std::max(it->open_s, whole_seconds(open));
        if (foreground) it->foreground_s = whole_seconds(*foreground);
        it->suspended_s = std::max(it->suspended_s, whole_seconds(suspended));
        // A new version makes the record unsent again, so the uploader sends the raised counters
        // even if an earlier version was accepted.
        it->seq += 1;
        it->updated_at = now;
    }
    save_event_queue(locked);
}

void close_launcher_session(LockedTelemetry& locked, std::uint64_t now) {
    const TelemetryContext& context = locked.context();
    TelemetryState& state = locked.state();
    if (!state.enabled) return;
    // Taking the tracker out of the state means a second call finds none and can't close the
    // session twice; a later worker turn has nothing left to tick either.
    if (auto tracker = std::exchange(state.tracker, std::nullopt)) {
        // Adds the time since the worker's last tick, which would otherwise be missing from the
        // final counters.
        tick_session_time(*tracker, context.time);
        auto it = std::find_if(state.sessions.begin(), state.sessions.end(),
                               [&](const SessionRecord& s) { return s.id == tracker->session_id; });
        if (it != state.sessions.end()) {
            it->open_s = whole_seconds(tracker->open_s);
            it->suspended_s = whole_seconds(tracker->suspended_s);
            it->state = "closed";
            it->end = "normal";
            it->ended_at = now;
            it->seq += 1;
            it->updated_at = now;
        }
    }
    for (auto& s : state.sessions) {
        if (s.kind == "game" && s.is_open()) {
            // seq stays as it is: launcher_exited is not part of the uploaded JSON, so there is no
            // new version to send.
            s.launcher_exited = true;
            s.updated_at = now;
        }
    }
    save_event_queue(locked);
}

void stop_telemetry(TelemetryContext& context) {
    std::uint64_t now = context.now();
    {
        LockedTelemetry locked(context);
        // Set under the lock that the worker holds while it tests stop and begins its wait, so the
        // notification below can't fall between the two and be lost.
        locked.state().stop = true;
        if (locked.state().enabled) close_launcher_session(locked, now);
    }
    context.wake.notify_all();
}

bool set_statistics_enabled(TelemetryState& state, bool enabled) {
    bool was = state.enabled;
    state.enabled = enabled;
    // True is returned for the change from on to off alone; enabling, or disabling twice, leaves
    // the lists and the tracker untouched.
    if (enabled || !was) return false;
    state.events.clear();
    state.sessions.clear();
    state.tracker.reset();
    return true;
}

void finish_disabling_statistics(const TelemetryContext& context) {
    delete_event_queue(context.config_dir);
    log::info(kLogTarget, "statistiques d'utilisation désactivées : file locale effacée");
}

}  // namespace korvendil::telemetry
