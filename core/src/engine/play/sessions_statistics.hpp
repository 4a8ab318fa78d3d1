// What the play-session tracker writes into the usage statistics: the
// settling of game sessions an earlier run left open, and the close of a
// session when its game ends. Both take the statistics lock themselves and
// are called without the engine lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "telemetry/context.hpp"
#include "telemetry/session.hpp"

namespace korvendil::engine {

// The longest absence one settling adds to a session still running: 6 hours.
inline constexpr std::uint64_t kMaxSettledAbsence = 21600;

// An open game session found still running at the first scan.
struct SeenSession {
    std::string session_id;
    std::uint32_t pid = 0;
    std::uint64_t open_s = 0;
};

// "unknown" without a code, "normal" for 0, "crash" for 129 to 192 (a
// signal) and for codes of 0xC0000000 and above taken as unsigned, "error"
// for any other code.
std::string_view exit_reason(std::optional<std::int32_t> code);

// At the first scan, with statistics on, for the open game sessions an
// earlier run left (those of `followed`, the sessions of games this run
// already follows, are left alone): one whose (game id, pid) is among
// `running` is kept open and counts the absence (at most 6 hours); every
// other one becomes "incomplete", ended "launcher_closed" when the launcher
// was closed normally meanwhile, else "interrupted". Saves the queue.
// Returns, per game, the last session kept open; nothing with statistics off.
std::map<std::string, SeenSession> settle_open_sessions(
    telemetry::TelemetryContext& context, const std::vector<std::pair<std::string, std::uint32_t>>& running,
    const std::set<std::string>& followed = {});

// Closes the open session of the clock with `end` and the clock's counters
// (never lowering the stored ones), saves the queue, brings the next upload
// forward and wakes the statistics thread. Nothing with statistics off; a
// session that is no longer open is left alone.
void close_game_session(telemetry::TelemetryContext& context, const telemetry::LauncherTracker& clock,
                        std::string_view end);

}  // namespace korvendil::engine
