// engine/catalog keeps the catalogue in step with the service and acts on it:
// the pass and its thread "kv-catalogue" (catalog_sync, catalog_sync_loop),
// applying an accepted document (catalog_apply), the automatic updates it
// queues, the store edition's bundle, trailers and the diagnostics report. It
// uses the engine model only; the news and community passes that follow a
// pass are handed in at start-up through `CatalogSyncParts`.
//
// One catalogue pass against the service: the request (with the stored entity
// tag, and the test audience and tester token when the environment asks for
// them), the outcome applied to the engine state, the cached copy
// (catalog_cache) of the last document accepted from the server, the online flag
// and the events that tell the page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.hpp"
#include "engine/game_view.hpp"
#include "json/json.hpp"

namespace korvendil::engine {

class Engine;

// Most bytes of a catalogue document that are read.
inline constexpr std::uint64_t kCatalogBodyLimit = 16777216;

// The first part of a tester access token, agreed with the service.
inline constexpr std::string_view kTesterTokenMarker = "kvta";

// The catalogue's cached copy in the cache folder.
inline constexpr const char* kCatalogCacheFileName = "catalog.json";

// KORVENDIL_CATALOG_AUDIENCE and KORVENDIL_TEST_ACCESS, as read once at start
// (nothing changes the environment once threads run).
struct CatalogEnvironment {
    std::optional<std::string> audience;
    std::optional<std::string> access;

    static CatalogEnvironment of_process();
};

// "test" when the audience is exactly that; none for any other value, an
// empty one, one that is not UTF-8, or no variable.
std::optional<std::string_view> catalog_audience(const CatalogEnvironment& environment);

// A token of the tester shape: valid UTF-8 and three '.'-separated parts, the
// marker, 1 to 12 ASCII digits, and 43 characters of A-Z, a-z, 0-9, '-', '_'.
bool is_tester_token(std::string_view token);

// The tester token to send: present only with the test audience and a token
// of the tester shape.
std::optional<std::string> catalog_access_token(const CatalogEnvironment& environment);

// "/api/v1/catalog?v=2", then "&audience=test" with the test audience, then
// "&access=" and the token when one is sent.
std::string catalog_path(const CatalogEnvironment& environment);

// A document pass run after each successful catalogue pass (news, community).
using DocumentPass = std::function<void(Engine&)>;

// What a catalogue pass needs beyond the engine: the environment, and the
// passes that follow a successful one, in this order. An empty pass is skipped.
struct CatalogSyncParts {
    CatalogEnvironment environment;
    DocumentPass sync_news;
    DocumentPass sync_community;
};

// One pass. True when it succeeded: 200 with a document that `apply_catalog`
// accepted (then cached, announced, and automatic updates queued), or 304.
// Every failure is logged and kept as `last_error`; the catalogue in use,
// its tag and its cached copy stay as they were. After a success, and only
// then, runs the news and community passes. No lock is held during requests.
bool sync_catalog(Engine& engine, const CatalogSyncParts& parts);

// Stores the online flag (and, when true, `last_sync_at` now); sends
// "net-status" only when the flag changed.
void set_online(Engine& engine, bool online);

// {online, last_sync_at}, the time null until a pass has succeeded.
json::JsonValue net_status_json(const EngineState& state);

// `net_status_json` under the engine lock.
json::JsonValue net_status(Engine& engine);

// Sends "catalog-updated" {catalog, net, games}: the normalised document (or
// null), the net status, and the view of every displayed game in order. The
// lock is held only to read a `GameViewSnapshot`.
void emit_catalog_updated(Engine& engine);

// The catalogue's games in document order, then the installed games it does
// not list, in game-id order; only the installed games without a catalogue.
std::vector<std::string> displayed_game_ids(const EngineState& state);

// `displayed_game_ids` of the state the snapshot was read from, as views into
// the snapshot: valid while it lives.
std::vector<std::string_view> displayed_game_ids(const GameViewSnapshot& snapshot);

// The view of every displayed game, in order, made from a snapshot: no lock.
json::JsonValue::Array displayed_game_views(const GameViewSnapshot& snapshot);

}  // namespace korvendil::engine
