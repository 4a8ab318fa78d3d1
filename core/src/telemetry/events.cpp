/*
 * Builds events, appends them to the bounded queue in memory and has that queue saved under the
 * same lock; it also maps error kinds to the short reasons that statistics use.
 */
#include "telemetry/events.hpp"

#include "ids/ids.hpp"
#include "telemetry/queue.hpp"

namespace korvendil::telemetry {

// Takes the statistics lock itself, so a caller must have released its own LockedTelemetry first.
void record_event(TelemetryContext& context, std::string_view type, EventProperties properties) {
    LockedTelemetry locked(context);
    auto& state = locked.state();
    // Checked again here, as the setting may have changed since the caller let go of the lock; the
    // event is then dropped.
    if (!state.enabled) return;
    EventProperties members;
    members.reserve(properties.size() + 3);
    members.emplace_back("id", json::make_json_string(ids::generate_random_id()));
    members.emplace_back("type", json::make_json_string(type));
    members.emplace_back("at", json::json_uint(context.now()));
    for (auto& p : properties) members.push_back(std::move(p));
    state.events.push_back(json::make_json_object(std::move(members)));
    // Keeps the newest events: with a limit of 500, a queue of 501 loses its oldest one.
    if (state.events.size() > kMaxQueuedEvents)
        state.events.erase(state.events.begin(),
                           state.events.end() - static_cast<std::ptrdiff_t>(kMaxQueuedEvents));
    save_event_queue(locked);
}

const char* telemetry_reason_for_kind(errors::ErrorKind kind) {
    using K = errors::ErrorKind;
    // Without a default label, a compiler can warn about a new kind missing here; the return after
    // the switch covers values outside the enumeration.
    switch (kind) {
        case K::network: return "network";
        case K::server: return "server";
        case K::disk_space: return "disk_space";
        case K::io: return "io";
        case K::hash_mismatch: return "hash_mismatch";
        case K::signature_invalid:
        case K::manifest_invalid:
        case K::rollback_rejected: return "signature_invalid";
        case K::archive_unsafe:
        case K::archive_corrupt: return "archive";
        case K::exe_missing: return "exe_missing";
        case K::game_running:
        case K::busy: return "busy";
        case K::not_installed: return "not_installed";
        case K::revoked: return "revoked";
        case K::blocked_by_windows: return "blocked_by_windows";
        case K::launcher_outdated:
        case K::invalid_path:
        case K::cancelled:
        case K::unknown:
        case K::incompatible_platform:
        case K::exec_not_allowed: return "other";
    }
    return "other";
}

}  // namespace korvendil::telemetry
