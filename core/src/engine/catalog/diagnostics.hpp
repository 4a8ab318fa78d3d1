// What the page's diagnostics list shows, and the user copies when reporting a
// problem: the launcher, the service and the state of the catalogue and the
// library. Never a token, key or request header.
#pragma once

#include "json/json.hpp"

namespace korvendil::engine {

class Engine;

// The sync period that diagnostics report, in minutes.
inline constexpr unsigned kSyncPeriodMinutes = 30;

// The 16 members in order: app_version, edition, server, online,
// last_sync_at, last_attempt_at, last_error, catalog_source,
// catalog_generated_at, catalog_games, displayed_games, installed_games,
// unavailable_games, bundled_games, bundle_rejected, sync_period_minutes.
// Read under one hold of the engine lock, and counted after it; never fails.
json::JsonValue diagnostics_json(Engine& engine);

}  // namespace korvendil::engine
