// Start-up bookkeeping, the once-a-day activity event and the per-game counters.
#pragma once

#include <cstdint>
#include <string_view>

#include "telemetry/context.hpp"

namespace korvendil::telemetry {

// Once at start-up, right after the context is built: first-start and version
// counters, the launcher session, then launcher_first_start (first start only),
// launcher_update_completed (when the stored version is lower) and
// launcher_start, then the daily activity. Nothing while statistics are disabled.
void start_launcher_statistics(TelemetryContext& context);

// launcher_active, at most once per French local day.
void record_daily_activity(TelemetryContext& context);

// Counts a successful launch and records game_launch_success; true when it was
// the game's first counted launch. False while statistics are disabled.
bool record_game_launch(TelemetryContext& context, std::string_view game_id, std::string_view release_id,
                        std::string_view version, bool played_before);

// Marks the game as uninstalled and records game_uninstall.
void record_game_uninstall(TelemetryContext& context, std::string_view game_id, std::string_view release_id,
                           std::string_view version);

// Stores the number of installed games, even while statistics are disabled.
void set_games_installed(TelemetryContext& context, std::uint64_t count);

// The counters' side of a game-page view: game_view with first_today. The
// caller has checked the id and found the game.
void record_game_view(TelemetryContext& context, std::string_view game_id);

// When an install task completes: stores the installed-games count, and when
// statistics are enabled reads and clears the game's uninstalled mark. Returns
// whether this was a reinstall (an install of a game uninstalled before), or
// none while statistics are disabled (no event is then recorded).
std::optional<bool> take_reinstall_mark(TelemetryContext& context, std::string_view game_id, bool kind_is_install,
                                        std::uint64_t games_installed);

// "1", "2", "3-5", "6-10" or "11+" for a launch with `count` earlier ones.
const char* launch_ordinal(std::uint64_t count);

}  // namespace korvendil::telemetry
