// One community-document pass against the service, and the cached copy of
// the last accepted document (community.json in the cache folder; the config
// folder's file of that name is the user's own community state).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/engine.hpp"

namespace korvendil::engine_community {

// Most bytes of a community document that are read.
inline constexpr std::uint64_t kCommunityDocumentLimit = 2097152;
inline constexpr std::string_view kCommunityDocumentPath = "/api/v1/community";

// GETs the document with the held entity tag, outside the engine lock. A 200
// whose body is accepted replaces the document and its tag, rewrites the
// cached copy and sends "community-updated"; a 304 changes nothing; every
// failure is logged and keeps the last valid document, its tag and its copy.
// Passes of one engine run one at a time, so the cached copy is always one
// whole document.
void sync_community(engine::Engine& engine);

// At start-up: installs the cached document and its tag when the copy's body
// is accepted. Silent; sends no event.
void load_cached_community(engine::Engine& engine);

}  // namespace korvendil::engine_community
