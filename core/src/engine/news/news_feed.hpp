// The news feed: reading the service's news document item by item into a
// `NewsFeed`, and keeping the user's read state in step with each accepted
// feed (news.json in the config folder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "engine/engine_config.hpp"
#include "engine/online_records.hpp"
#include "json/json.hpp"
#include "store/news_state.hpp"

namespace korvendil::engine::news {

// Most items a feed keeps, and most ids the read list keeps after a marking.
inline constexpr std::size_t kMaxNewsItems = 40;
inline constexpr std::size_t kMaxReadNewsIds = 400;
// On the first document ever, items published this long before now start as read.
inline constexpr std::uint64_t kFirstFeedReadAge = 14 * 86400;

// {fr, en} of the member's two texts, each through the news text rule (at most
// `max_chars` characters, control characters refused, tab and line breaks
// only when `multi_line`) and then cleared of invisible direction marks; null
// for a language whose text is refused. None when both are refused, or when
// the member is absent or no object.
std::optional<json::JsonValue> read_news_text(const json::JsonValue* member, std::size_t max_chars, bool multi_line);

// Whether `list` holds `id`, compared byte for byte.
bool list_contains_id(std::span<const std::string> list, std::string_view id);

// The feed of a news document, without its entity tag. None when the text is
// not UTF-8 JSON, its "schema" is not the unsigned integer 1, or it has no
// "items" array; a bad element is skipped, a bad member takes its default.
// Image addresses must lie under `origin`; their page addresses come from
// `asset_url`. Pure.
std::optional<NewsFeed> parse_news_document(std::string_view text, std::string_view origin,
                                            const AssetUrlMaker& asset_url);

// Appends the well-formed ids that `state.read` does not hold yet, then keeps
// only the newest `kMaxReadNewsIds`. True when something was appended.
bool mark_news_ids_read(store::NewsReadState& state, std::span<const std::string> ids);

// {schema: 1, initialized, read}: the document of news.json.
json::JsonValue news_read_state_json(const store::NewsReadState& state);

// Puts an accepted feed in place of the held one and brings the read state in
// step: the first feed ever marks its items older than 14 days read, and ids
// of items the new feed lacks leave the read list. True when the read state
// changed and news.json must be saved. Runs under the engine lock.
bool install_news_feed(EngineState& state, NewsFeed feed, std::uint64_t now);

// Writes news.json in the config folder; a failure is ignored (the state in
// memory stays). Runs under the engine lock, so that the file and the state
// change together.
void save_news_read_state(const EngineConfig& config, const store::NewsReadState& state);

// Reads a news document and, when it is valid, installs it with `etag` under
// the engine lock (saving news.json when the read state changed) and returns
// true; an invalid document changes nothing. The caller must not hold the
// engine lock.
bool apply_news_feed(Engine& engine, std::string_view text, std::optional<std::string> etag);

}  // namespace korvendil::engine::news
