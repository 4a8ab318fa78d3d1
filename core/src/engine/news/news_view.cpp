/*
 * Builds what the page shows from the held feed and the read list. news_view and mark_news_read
 * take the time, lock the engine and call build_news_view, which filters and annotates copies
 * without changing the feed. mark_news_read updates the read list first, under the same lock, so
 * the view it sends and returns already shows the new marks.
 */
#include "engine/news/news_view.hpp"

#include <algorithm>
#include <vector>

#include "clock/calendar.hpp"
#include "engine/news/news_feed.hpp"
#include "net/event_sink.hpp"
#include "store/news_state.hpp"

namespace korvendil::engine::news {

using json::JsonValue;

JsonValue build_news_view(const std::optional<NewsFeed>& feed, std::span<const std::string> read_ids,
                          std::uint64_t now) {
    const std::string now_text = clock::format_rfc3339_utc(now);
    JsonValue::Array items;
    std::uint64_t unread = 0;
    if (feed) {
        for (const NewsItem& item : feed->items) {
            auto expires_at = json::get_json_str(item.page, "expires_at");
            // An expired item is neither listed nor counted as unread. Times compare as text: on
            // the same day, an expiry of 12:00:00Z is gone at 12:00:00Z but still shown at
            // 11:59:59Z.
            if (expires_at && *expires_at <= now_text) continue;
            JsonValue page = item.page;
            const bool read = list_contains_id(read_ids, item.id);
            // Appended to the copy; on the stored item, each new view would add another "read".
            if (auto* members = page.as_object()) members->push_back({"read", json::json_bool(read)});
            if (!read) ++unread;
            items.push_back(std::move(page));
        }
    }
    return json::make_json_object({{"items", json::json_array(std::move(items))},
                                   {"unread", json::json_uint(unread)},
                                   {"available", json::json_bool(feed.has_value())}});
}

JsonValue news_view(Engine& engine) {
    const std::uint64_t now = engine.time.unix_now();
    auto state = engine.lock();
    return build_news_view(state->news, state->news_read.read, now);
}

Result<JsonValue> mark_news_read(Engine& engine, std::span<const std::string> ids, std::optional<bool> all) {
    // Checked ahead of `all`, so one bad id fails the call even when the whole feed is to be
    // marked.
    if (!std::all_of(ids.begin(), ids.end(), [](const std::string& id) { return store::is_news_id(id); }))
        return fail(ErrorKind::unknown, "annonce inconnue");
    const std::uint64_t now = engine.time.unix_now();
    JsonValue view;
    {
        auto state = engine.lock();
        // Declared outside the `if` because `ids` is a span that may point into it until the
        // marking is done.
        std::vector<std::string> feed_ids;
        if (all.value_or(false)) {
            if (state->news)
                for (const NewsItem& item : state->news->items) feed_ids.push_back(item.id);
            ids = feed_ids;
        }
        if (mark_news_ids_read(state->news_read, ids)) save_news_read_state(engine.config, state->news_read);
        view = build_news_view(state->news, state->news_read.read, now);
    }
    engine.emit(net::kEventNewsUpdated, view);
    return view;
}

}  // namespace korvendil::engine::news
