// Opening, updating and closing session records in the statistics state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/context.hpp"

namespace korvendil::telemetry {

// Ends launcher sessions a previous run left open (incomplete, interrupted),
// appends a new open launcher session and installs its tracker. The caller
// saves the queue afterwards.
void open_launcher_session(LockedTelemetry& locked, std::uint64_t now);

// Appends an open game session, brings the list back to 40 records (oldest
// finished one first) and saves the queue. None while statistics are disabled.
std::optional<std::string> open_game_session(TelemetryContext& context, std::string_view game_id,
                                             std::string_view release_id, std::string_view version,
                                             std::uint32_t pid, bool first_launch);

// Raises the open record's counters to the whole seconds given (foreground is
// replaced when given), counts a new version of it, and saves the queue.
void heartbeat_session(TelemetryContext& context, std::string_view session_id, std::optional<double> foreground,
                       double open, double suspended);

// At exit, and only when statistics are enabled: closes the launcher session
// from its tracker (closed, normal), marks open game sessions with
// launcher_exited, and saves the queue.
void close_launcher_session(LockedTelemetry& locked, std::uint64_t now);

// The exit handler's part, called without the statistics lock: under it, sets
// `stop` and, when statistics are enabled, runs `close_launcher_session`; then
// wakes the statistics thread so that it ends.
void stop_telemetry(TelemetryContext& context);

// Switches statistics on or off under the caller's statistics lock. Switching
// off clears events, sessions and tracker; returns true when the caller must
// then delete the queue file (see `finish_disabling_statistics`).
bool set_statistics_enabled(TelemetryState& state, bool enabled);

// After the lock is released: deletes telemetry-queue.json and logs it.
void finish_disabling_statistics(const TelemetryContext& context);

}  // namespace korvendil::telemetry
