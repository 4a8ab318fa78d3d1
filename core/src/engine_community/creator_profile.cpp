/*
 * Fetches a creator's page from the service and keeps it in the engine's creators cache. The cache
 * has two readers here: unreachable_reply, which falls back to the stored profile, and
 * cached_creator_link, which turns a link's index into its real address. The request runs without
 * the engine lock, and only a page accepted by read_creator_page replaces a cached one.
 */
#include "engine_community/creator_profile.hpp"

#include <string>
#include <utility>

#include "community/log_targets.hpp"
#include "community/refusal.hpp"
#include "community/service_reply.hpp"
#include "engine/catalog.hpp"
#include "engine_community/creator_page.hpp"
#include "errors/core_error.hpp"
#include "log/log.hpp"

namespace korvendil::engine_community {

namespace {

using community::ReplyCode;
using json::JsonValue;

JsonValue creator_reply(JsonValue profile) { return community::ok_reply({{"creator", std::move(profile)}}); }

// The cached page when the service could not be reached.
JsonValue unreachable_reply(engine::Engine& engine, std::string_view slug) {
    auto state = engine.lock();
    auto cached = state->creators.find(std::string(slug));
    // creator_reply takes the profile by value, so the cached one stays in place for later calls.
    if (cached != state->creators.end()) return creator_reply(cached->second.profile);
    return community::failure_reply(community::refusal_of(ReplyCode::network));
}

// Keeps the entry, emptying a full cache first rather than trimming it.
void cache_creator(engine::EngineState& state, std::string slug, engine::CreatorCacheEntry entry) {
    // Refreshing a cached slug never clears the cache. A new slug at the limit empties it, and the
    // links of the other creators then give none until their pages are fetched again.
    if (state.creators.size() >= engine::kMaxCachedCreators && !state.creators.contains(slug)) state.creators.clear();
    state.creators.insert_or_assign(std::move(slug), std::move(entry));
}

}  // namespace

Result<JsonValue> get_creator_profile(engine::Engine& engine, std::string_view slug) {
    // The slug is pasted into the request path as it is, so its shape is checked before the
    // address is built.
    if (!engine::check_slug(slug)) return fail(ErrorKind::unknown, "créateur inconnu");

    std::string address = engine.config.base_url;
    address += "/api/v1/creators/";
    address += slug;
    auto response = engine.client->get(address, std::nullopt, kCreatorReplyLimit);
    if (!response) {
        log::info(community::kCommunityLogTarget, "fiche du créateur injoignable : {}",
                  errors::format_core_error(response.error()));
        return unreachable_reply(engine, slug);
    }
    // The cache stands in only for a missing response; any other status gives a failed reply even
    // when the page is cached.
    if (response->status != 200)
        return community::failure_reply(community::parse_service_refusal(response->status, response->body));

    auto entry = read_creator_page(response->body, slug, engine.config.origin, engine.config.asset_url);
    if (!entry) return community::failure_reply(community::refusal_of(ReplyCode::server));

    // Copied for the reply, because the entry is moved into the cache below.
    JsonValue profile = entry->profile;
    auto state = engine.lock();
    cache_creator(*state, std::string(slug), std::move(*entry));
    return creator_reply(std::move(profile));
}

std::optional<std::string> cached_creator_link(engine::Engine& engine, std::string_view slug, std::size_t index) {
    auto state = engine.lock();
    auto cached = state->creators.find(std::string(slug));
    if (cached == state->creators.end() || index >= cached->second.links.size()) return std::nullopt;
    return cached->second.links[index];
}

}  // namespace korvendil::engine_community
