/*
 * Keeps the stored game sessions in step with what the tracker sees. settle_open_sessions runs at
 * the first scan and either continues a session left open or marks it incomplete;
 * close_game_session ends one when its game exits. Both work under the telemetry lock, do nothing
 * while statistics are disabled, and raise seq and updated_at on each record they change before
 * the queue is saved.
 */
#include "engine/play/sessions_statistics.hpp"

#include <algorithm>
#include <limits>

#include "telemetry/queue.hpp"
#include "telemetry/uploader.hpp"

namespace korvendil::engine {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares with the room left above a, because a + b itself could wrap to a small number.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool is_listed(const std::vector<std::pair<std::string, std::uint32_t>>& running, const telemetry::SessionRecord& s) {
    // Game and pid must both match, so a pid reused by another program does not keep a session
    // open.
    if (s.pid == 0 || !s.game_id) return false;
    return std::any_of(running.begin(), running.end(),
                       [&](const auto& pair) { return pair.first == *s.game_id && pair.second == s.pid; });
}

}  // namespace

std::string_view exit_reason(std::optional<std::int32_t> code) {
    if (!code) return "unknown";
    if (*code == 0) return "normal";
    // Negative codes from -1073741824 to -1 also count as crashes, as the cast turns -1 into
    // 0xFFFFFFFF. So 139 is a crash, while 1, 128 and 193 are errors.
    if ((*code >= 129 && *code <= 192) || static_cast<std::uint32_t>(*code) >= 0xC0000000u) return "crash";
    return "error";
}

std::map<std::string, SeenSession> settle_open_sessions(
    telemetry::TelemetryContext& context, const std::vector<std::pair<std::string, std::uint32_t>>& running,
    const std::set<std::string>& followed) {
    std::map<std::string, SeenSession> seen;
    const std::uint64_t now = context.now();
    telemetry::LockedTelemetry locked(context);
    if (!locked.state().enabled) return seen;
    for (auto& s : locked.state().sessions) {
        if (s.kind != "game" || !s.is_open() || followed.contains(s.id)) continue;
        if (is_listed(running, s)) {
            // A clock set back gives an absence of 0 instead of a huge unsigned number. Last
            // updated at 1000 and seen at 1040, a session of 200 s becomes 240 s if the cap allows
            // it.
            const std::uint64_t absence = now > s.updated_at ? now - s.updated_at : 0;
            s.open_s = saturating_add(s.open_s, std::min(absence, kMaxSettledAbsence));
            s.launcher_exited = false;
            s.seq += 1;
            s.updated_at = now;
            seen.insert_or_assign(*s.game_id, SeenSession{s.id, s.pid, s.open_s});
        } else {
            s.state = "incomplete";
            s.end = s.launcher_exited ? "launcher_closed" : "interrupted";
            // Must be computed before updated_at is overwritten, or the end would be now. Started
            // at 1000 with 300 s open and 50 s suspended, a session last updated at 1340 ends at
            // 1350.
            s.ended_at = std::max(saturating_add(saturating_add(s.started_at, s.open_s), s.suspended_s), s.updated_at);
            s.seq += 1;
            s.updated_at = now;
        }
    }
    telemetry::save_event_queue(locked);
    return seen;
}

void close_game_session(telemetry::TelemetryContext& context, const telemetry::LauncherTracker& clock,
                        std::string_view end) {
    const std::uint64_t now = context.now();
    {
        telemetry::LockedTelemetry locked(context);
        if (!locked.state().enabled) return;
        auto& sessions = locked.state().sessions;
        auto found = std::find_if(sessions.begin(), sessions.end(), [&](const telemetry::SessionRecord& s) {
            return s.id == clock.session_id && s.is_open();
        });
        if (found != sessions.end()) {
            // The larger value wins, so closing never lowers an open time already recorded.
            found->open_s = std::max(found->open_s, telemetry::whole_seconds(clock.open_s));
            found->foreground_s = telemetry::whole_seconds(clock.foreground_s);
            found->suspended_s = std::max(found->suspended_s, telemetry::whole_seconds(clock.suspended_s));
            found->state = "closed";
            found->end = std::string(end);
            found->ended_at = now;
            found->seq += 1;
            found->updated_at = now;
        }
        telemetry::save_event_queue(locked);
        telemetry::bring_upload_forward(locked);
    }
    // Called after the inner block has released the telemetry lock.
    telemetry::wake_telemetry_thread(context);
}

}  // namespace korvendil::engine
