// A creator's page on demand: fetched from the service, checked, and kept in
// the engine's creators cache, which also serves it when the service cannot
// be reached. The page opens a creator's links by index through the cache,
// and the image scheme finds the avatar's real address there.
#pragma once

#include <string_view>

#include "engine/engine.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine_community {

// {ok: true, creator} for the page, or the failed reply: the service's
// refusal, server for a page that cannot be used, network when the service
// cannot be reached and the slug is not cached. Fails only with unknown
// "créateur inconnu" for a malformed slug, and then sends nothing.
Result<json::JsonValue> get_creator_profile(engine::Engine& engine, std::string_view slug);

// The real address of the link at `index` of a cached creator, or none when
// the creator is not cached or has no such link. Takes the engine lock.
std::optional<std::string> cached_creator_link(engine::Engine& engine, std::string_view slug, std::size_t index);

}  // namespace korvendil::engine_community
