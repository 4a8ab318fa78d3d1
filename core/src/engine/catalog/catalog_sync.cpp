/*
 * Runs one catalogue pass against the service and turns its outcome into engine state, a cached
 * copy and events for the page. The address is built from the environment, the stored entity tag
 * makes the request conditional, and the answer counts as applied, unchanged or failed. The engine
 * state is shared behind its lock, which is taken briefly before and after the request but not
 * during it. Event payloads are built from what was read under the lock and sent once it is
 * released.
 */
#include "engine/catalog/catalog_sync.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/catalog/auto_update.hpp"
#include "engine/catalog/catalog_cache.hpp"
#include "engine/catalog/catalog_apply.hpp"
#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "errors/core_error.hpp"
#include "log/log.hpp"
#include "net/event_sink.hpp"
#include "net/service_url.hpp"
#include "text/utf8.hpp"

namespace korvendil::engine {

namespace {

constexpr std::string_view kLogTarget = "korvendil_core::engine";
constexpr std::string_view kCatalogPath = "/api/v1/catalog?v=2";
constexpr std::string_view kTestAudience = "test";
constexpr std::size_t kMaxTokenDigits = 12;
constexpr std::size_t kTokenSecretChars = 43;

// The value is copied out of the environment. A variable that is set but empty gives an empty
// string, not none, so presence alone does not mean a usable value.
std::optional<std::string> read_variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_url_safe_base64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '_';
}

// The bytes a request header may carry: tab and visible ASCII, the same rule
// that an entity tag read from a response passes. A tag read back from the
// cached copy is held to it before it is sent.
bool is_header_text(std::string_view text) {
    // An empty text passes. The cast makes bytes from 128 up compare as large numbers even where
    // `char` is signed; they and 127 are refused.
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c != '\t' && (c < 32 || c > 126)) return false;
    }
    return true;
}

// The failure as the engine keeps and logs it: no address query, and never
// the tester token, whatever the text it came with.
CoreError without_token(CoreError error, const std::optional<std::string>& token) {
    error.message = net::redact_addresses(error.message);
    // An empty token would be found again at the same place after each replacement, and the loop
    // would not end.
    if (token && !token->empty()) {
        for (auto at = error.message.find(*token); at != std::string::npos; at = error.message.find(*token, at))
            error.message.replace(at, token->size(), "…");
    }
    return error;
}

// The catalogue's games, then those of `installed` (in byte order) that it
// does not list. A catalogue lists thousands of games and a library holds a
// few hundred: each listed id is looked for among the installed ones.
std::vector<std::string_view> display_order(const Catalog* catalog, std::span<const std::string_view> installed) {
    // `installed` must be sorted, because the lookup is a binary search. With a catalogue of b, a
    // and installed games a, c, the search marks a as listed, and the result is b, a, c. The
    // returned views point into the catalogue and the caller's strings, so both must outlive them.
    std::vector<std::string_view> ids;
    std::vector<bool> listed(installed.size(), false);
    if (catalog) {
        ids.reserve(catalog->game_ids.size() + installed.size());
        for (const std::string& game_id : catalog->game_ids) {
            ids.push_back(game_id);
            auto at = std::lower_bound(installed.begin(), installed.end(), std::string_view(game_id));
            if (at != installed.end() && *at == game_id)
                listed[static_cast<std::size_t>(at - installed.begin())] = true;
        }
    }
    for (std::size_t i = 0; i < installed.size(); ++i)
        if (!listed[i]) ids.push_back(installed[i]);
    return ids;
}

CoreError refused_document() {
    return errors::make_core_error(ErrorKind::server, "catalogue reçu invalide (dernier catalogue valide conservé)");
}

// Acts on the answer of the catalogue request; the failure of the pass, or
// none when it succeeded.
std::optional<CoreError> take_answer(Engine& engine, Result<net::HttpResponse> answer, bool was_online,
                                     const std::optional<std::string>& token) {
    if (!answer) {
        // The token travels in the address, which a network failure may quote, so the error is
        // stripped before it is logged and before it is returned to be stored as `last_error`.
        CoreError error = without_token(std::move(answer).error(), token);
        log::info(kLogTarget, "catalogue injoignable : {}", errors::format_core_error(error));
        return error;
    }
    net::HttpResponse& response = *answer;
    if (response.status == 200) {
        // The encoding is checked first, so `apply_catalog` sees valid UTF-8 only. The cache is
        // written after acceptance, which keeps a refused document from replacing the last good
        // copy.
        if (!text::is_valid_utf8(response.body) ||
            !apply_catalog(engine, response.body, response.etag, kCatalogFromServer)) {
            log::warning(kLogTarget, "catalogue reçu invalide : version en cache conservée");
            return refused_document();
        }
        // A copy that cannot be written only costs a full download at the next start.
        (void)write_catalog_cache(engine.config.cache_dir, response.etag, response.body);
        // The flag is set before the event, because the event's "net" member is read from the
        // state and would otherwise still say offline after an outage.
        set_online(engine, true);
        emit_catalog_updated(engine);
        queue_auto_updates(engine);
        return std::nullopt;
    }
    if (response.status == 304) {
        set_online(engine, true);
        // Nothing in the catalogue changed, so the page is sent the full list only on coming back
        // online. A 304 while already online sends no event from here.
        if (!was_online) emit_catalog_updated(engine);
        return std::nullopt;
    }
    log::warning(kLogTarget, "catalogue : réponse {}", response.status);
    return errors::make_core_error(ErrorKind::server, fmt::format("réponse HTTP {} du serveur", response.status));
}

}  // namespace

CatalogEnvironment CatalogEnvironment::of_process() {
    return {read_variable("KORVENDIL_CATALOG_AUDIENCE"), read_variable("KORVENDIL_TEST_ACCESS")};
}

std::optional<std::string_view> catalog_audience(const CatalogEnvironment& environment) {
    // The returned view is of the constant, not of the environment's string, so it stays valid
    // after `environment` is gone.
    if (environment.audience && *environment.audience == kTestAudience) return kTestAudience;
    return std::nullopt;
}

bool is_tester_token(std::string_view token) {
    if (!text::is_valid_utf8(token)) return false;
    const auto first_dot = token.find('.');
    if (first_dot == std::string_view::npos) return false;
    // Only the first two dots split the token. A third one lands in the last part, where the
    // character check refuses it: '.' is not in the allowed set.
    const auto second_dot = token.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos) return false;
    const auto marker = token.substr(0, first_dot);
    const auto digits = token.substr(first_dot + 1, second_dot - first_dot - 1);
    const auto secret = token.substr(second_dot + 1);
    if (marker != kTesterTokenMarker) return false;
    // The digits are checked as text and not converted to a number, so leading zeros pass and
    // nothing can overflow.
    if (digits.empty() || digits.size() > kMaxTokenDigits) return false;
    for (char c : digits)
        if (!is_digit(c)) return false;
    if (secret.size() != kTokenSecretChars) return false;
    for (char c : secret)
        if (!is_url_safe_base64(c)) return false;
    return true;
}

std::optional<std::string> catalog_access_token(const CatalogEnvironment& environment) {
    // A malformed token counts as no token: the request then still goes out with the test
    // audience, but without "&access=".
    if (!catalog_audience(environment) || !environment.access || !is_tester_token(*environment.access))
        return std::nullopt;
    return environment.access;
}

std::string catalog_path(const CatalogEnvironment& environment) {
    std::string path(kCatalogPath);
    if (!catalog_audience(environment)) return path;
    path += "&audience=test";
    // The token goes in without escaping. This holds because `is_tester_token` admits only
    // letters, digits, '.', '-' and '_', none of which has a special meaning in a query; a looser
    // token shape would need escaping here.
    if (auto token = catalog_access_token(environment)) path += "&access=" + *token;
    return path;
}

bool sync_catalog(Engine& engine, const CatalogSyncParts& parts) {
    std::optional<std::string> etag;
    {
        // The attempt time is stored before the request, so a failed pass shows in it too. The
        // block ends the lock before the network is used.
        auto state = engine.lock();
        state->last_attempt_at = engine.time.rfc3339_now();
        etag = state->catalog_etag;
    }
    // Without a tag the request is unconditional, which costs a full download but keeps unfit
    // bytes out of the header.
    if (etag && !is_header_text(*etag)) etag.reset();
    const auto token = catalog_access_token(parts.environment);
    const std::string address = engine.config.base_url + catalog_path(parts.environment);
    auto answer = engine.client->get(address, etag ? std::optional<std::string_view>(*etag) : std::nullopt,
                                     kCatalogBodyLimit);
    // Read before `take_answer`, which may turn the flag on; afterwards a return from offline
    // could no longer be told apart.
    const bool was_online = engine.lock()->online;

    std::optional<CoreError> failure = take_answer(engine, std::move(answer), was_online, token);
    if (failure) set_online(engine, false);
    // On success `failure` is none, so this also clears the error of an earlier pass.
    engine.lock()->last_error = failure;
    if (failure) return false;

    // Calling an empty `std::function` would throw, hence the test before each pass.
    if (parts.sync_news) parts.sync_news(engine);
    if (parts.sync_community) parts.sync_community(engine);
    return true;
}

void set_online(Engine& engine, bool online) {
    json::JsonValue status;
    bool changed = false;
    {
        // The change test, the new flag and the status document share one hold of the lock, so the
        // event describes exactly the state this call stored. The sync time moves on at each call
        // with true, even when no event follows.
        auto state = engine.lock();
        changed = state->online != online;
        state->online = online;
        if (online) state->last_sync_at = engine.time.rfc3339_now();
        status = net_status_json(*state);
    }
    if (changed) engine.emit(net::kEventNetStatus, std::move(status));
}

json::JsonValue net_status_json(const EngineState& state) {
    return json::make_json_object({
        {"online", json::json_bool(state.online)},
        {"last_sync_at", state.last_sync_at ? json::make_json_string(*state.last_sync_at) : json::json_null()},
    });
}

// The temporary lock lives to the end of the full expression, so the state stays locked while the
// document is built.
json::JsonValue net_status(Engine& engine) { return net_status_json(*engine.lock()); }

void emit_catalog_updated(Engine& engine) {
    json::JsonValue net;
    GameViewSnapshot snapshot;
    {
        // Status and views come from one hold of the lock, so the event cannot mix two states.
        auto state = engine.lock();
        net = net_status_json(*state);
        snapshot = read_game_views(*state);
    }
    // The views are made outside the lock, from what was read under it; the
    // document is shared, not copied.
    json::JsonValue payload = json::make_json_object({
        {"catalog", snapshot.catalog ? catalog_document_value(*snapshot.catalog) : json::json_null()},
        {"net", std::move(net)},
        {"games", json::json_array(displayed_game_views(snapshot))},
    });
    engine.emit(net::kEventCatalogUpdated, std::move(payload));
}

std::vector<std::string> displayed_game_ids(const EngineState& state) {
    std::vector<std::string_view> installed;
    installed.reserve(state.library.games.size());
    // The keys are taken in the library's own order, which must be ascending for the search in
    // `display_order`.
    for (const auto& entry : state.library.games) installed.push_back(entry.first);
    const auto ids = display_order(state.catalog.get(), installed);
    // The views point into the state, so they are copied to strings that can outlive the caller's
    // lock.
    return {ids.begin(), ids.end()};
}

std::vector<std::string_view> displayed_game_ids(const GameViewSnapshot& snapshot) {
    const std::vector<std::string_view> installed(snapshot.installed_ids.begin(), snapshot.installed_ids.end());
    return display_order(snapshot.catalog.get(), installed);
}

json::JsonValue::Array displayed_game_views(const GameViewSnapshot& snapshot) {
    // These views point into `snapshot`, which the caller keeps alive for the whole loop.
    const auto ids = displayed_game_ids(snapshot);
    json::JsonValue::Array games;
    games.reserve(ids.size());
    for (std::string_view game_id : ids) games.push_back(view_of(game_view_parts(snapshot, game_id)));
    return games;
}

}  // namespace korvendil::engine
