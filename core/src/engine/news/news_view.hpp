// The news as the page sees it: the `NewsView` {items, unread, available},
// and the marking of items as read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/engine.hpp"
#include "engine/online_records.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine::news {

// The items that have not expired at `now` (an item whose expiry is this very
// second has), in feed order, each with `read` appended; how many of them are
// unread; and whether a feed exists. Pure; the caller holds the engine lock.
json::JsonValue build_news_view(const std::optional<NewsFeed>& feed, std::span<const std::string> read_ids,
                                std::uint64_t now);

// `build_news_view` of the engine's feed at the engine's time, under the engine lock.
json::JsonValue news_view(Engine& engine);

// Marks `ids`, or every item of the feed when `all` is true, as read, saves
// news.json when that added an id, and sends "news-updated" with the view
// (also when nothing changed); returns the view. Fails with unknown
// "annonce inconnue", changing nothing, when one of `ids` is not a news id.
Result<json::JsonValue> mark_news_read(Engine& engine, std::span<const std::string> ids, std::optional<bool> all);

}  // namespace korvendil::engine::news
