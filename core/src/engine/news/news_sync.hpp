// engine/news keeps the news: this pass and its cached copy, the feed document
// (news_feed), its view for the page (news_view), the news events, and the
// cached-document and fetch helpers the community passes share. It uses the
// engine model only.
//
// One news pass against the service, the cached copy of the last accepted
// document (news.json in the cache folder), and the image names the feed
// lends to the image scheme.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/news/cached_document.hpp"
#include "json/json.hpp"

namespace korvendil::engine::news {

// Most bytes of a news document that are read.
inline constexpr std::uint64_t kNewsBodyLimit = 1048576;
inline constexpr std::string_view kNewsPath = "/api/v1/news?channel=launcher";

// GETs the news with the held feed's entity tag, outside the engine lock. A
// 200 whose body is accepted replaces the feed, rewrites the cached copy and
// sends "news-updated"; a 304 changes nothing; every failure is logged and
// keeps the last valid feed, its tag and its cached copy. Passes of one
// engine run one at a time, so the cached copy is always one whole document.
void sync_news(Engine& engine);

// At start-up, after the read state was loaded: applies the cached copy when
// there is a usable one. Silent; sends no event.
void load_cached_news(Engine& engine);

// The address of a news image by its name, while a feed is held. Under the
// engine lock; read by the image scheme for names it has not cached yet.
std::optional<std::string> find_news_image(const EngineState& state, std::string_view name);

}  // namespace korvendil::engine::news
