/*
 * Turns the service's JSON into a NewsFeed and installs it in the engine state. apply_news_feed
 * parses first, without the lock, then takes the lock, swaps the feed in and saves the read state
 * if it changed. Parsing is forgiving per element: an item needs a well-formed unclaimed id, a
 * valid publication time and a title in at least one language, while other members fall back to
 * defaults. An item is built once as the JSON the page gets; the link address and the real image
 * addresses stay beside it, out of that JSON.
 */
#include "engine/news/news_feed.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "clock/calendar.hpp"
#include "engine/catalog.hpp"
#include "fsutil/atomic_write.hpp"
#include "ids/validators.hpp"
#include "text/free_text.hpp"

namespace korvendil::engine::news {

namespace {

using json::JsonValue;

// Values the page may receive; category_of turns an absent or unlisted one into "announcement".
constexpr std::array<std::string_view, 11> kCategories{
    "new_game",      "update",           "new_content", "new_level", "new_characters", "new_features",
    "new_mode",      "multiplayer_event", "fix",        "community", "announcement",
};

constexpr std::size_t kTitleChars = 120;
constexpr std::size_t kSummaryChars = 400;
constexpr std::size_t kBodyChars = 8000;
constexpr std::size_t kLabelChars = 60;
constexpr std::uint64_t kMaxImageSide = 10000;

// One language of a news text: the text rule first, then the direction marks
// go, so that nothing reaches the page that reads other than it shows.
std::optional<std::string> read_news_language(const JsonValue* value, std::size_t max_chars, bool multi_line) {
    const auto* raw = value ? value->as_string() : nullptr;
    if (!raw) return std::nullopt;
    auto checked = text::validate_text(*raw, max_chars, multi_line);
    if (!checked) return std::nullopt;
    return text::sanitize_text(*checked, max_chars, multi_line);
}

JsonValue text_or_null(std::optional<JsonValue> text) { return text ? std::move(*text) : json::json_null(); }

std::string category_of(const JsonValue& element) {
    auto category = json::get_json_str(element, "category");
    if (category && std::find(kCategories.begin(), kCategories.end(), *category) != kCategories.end())
        return std::string(*category);
    return "announcement";
}

// Time members are later compared as plain text, so a value of another form must not get through.
// read_news_item drops the item when published_at fails here, but a failed expires_at just means
// no expiry.
std::optional<std::string> valid_time(const JsonValue& element, std::string_view key) {
    auto time = json::get_json_str(element, key);
    if (time && ids::is_valid_utc_timestamp(*time)) return std::string(*time);
    return std::nullopt;
}

// Yields -1, 0 or 1. The parsed number may be held as signed or unsigned, so 1 is looked for in
// both forms; 5, a string or an absent member gives 0.
JsonValue priority_of(const JsonValue* value) {
    if (value) {
        if (const auto* negative = value->as_int(); negative && *negative == -1) return json::json_int(-1);
        if (const auto* positive = value->as_uint(); positive && *positive == 1) return json::json_int(1);
        if (const auto* positive = value->as_int(); positive && *positive == 1) return json::json_int(1);
    }
    return json::json_int(0);
}

struct ImageSize {
    std::string name;
    std::string address;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// All or nothing: a missing side, a side outside 1 to 10000 or a refused address loses the whole
// size. With width 0, for example, `side` gives none and the size is dropped.
std::optional<ImageSize> read_image_size(const JsonValue* value, std::string_view origin) {
    if (!value) return std::nullopt;
    auto address = json::get_json_str(*value, "url");
    auto width = json::get_json_field(*value, "width");
    auto height = json::get_json_field(*value, "height");
    auto side = [](const JsonValue* v) -> std::optional<std::uint64_t> {
        const auto* n = v ? v->as_uint() : nullptr;
        if (n && *n >= 1 && *n <= kMaxImageSide) return *n;
        return std::nullopt;
    };
    auto w = side(width);
    auto h = side(height);
    if (!address || !w || !h) return std::nullopt;
    if (!url_under_origin(origin, *address) || !ids::is_valid_https_url(*address)) return std::nullopt;
    std::string name = image_name_of(*address);
    // Without a digest there is no name the image scheme could serve.
    if (name.empty()) return std::nullopt;
    return ImageSize{std::move(name), std::string(*address), *w, *h};
}

// A focus coordinate: any number from 0 to 1, else the middle.
double focus_of(const JsonValue* focus, std::string_view key) {
    const JsonValue* value = focus ? json::get_json_field(*focus, key) : nullptr;
    if (!value) return 0.5;
    // -1 marks a value that no branch accepted, and the last line turns it into 0.5. So 0.25 stays
    // 0.25, the integer 1 becomes 1.0 and the integer 2 ends at 0.5. A NaN fails the comparisons
    // there and gives 0.5 too.
    double x = -1;
    if (const auto* u = value->as_uint()) x = *u <= 1 ? static_cast<double>(*u) : -1;
    if (const auto* i = value->as_int()) x = (*i == 0 || *i == 1) ? static_cast<double>(*i) : -1;
    if (const auto* f = value->as_float()) x = *f;
    return x >= 0.0 && x <= 1.0 ? x : 0.5;
}

// The page gets both sizes or no image at all. Names are added to `images` after both sizes were
// accepted, so a refused image leaves no entry.
JsonValue read_news_image(const JsonValue* value, std::string_view origin, const AssetUrlMaker& asset_url,
                          ImageSources& images) {
    if (!value || value->is_null()) return json::json_null();
    auto medium = read_image_size(json::get_json_field(*value, "medium"), origin);
    auto large = read_image_size(json::get_json_field(*value, "large"), origin);
    if (!medium || !large) return json::json_null();
    auto size_json = [&](ImageSize& size) {
        // The page address must be made before the name is moved into the table below. Without an
        // `asset_url` function, kvasset_url makes the address.
        std::string page_url = asset_url ? asset_url(size.name) : kvasset_url(size.name);
        JsonValue page = json::make_json_object({{"url", json::make_json_string(page_url)},
                                                 {"width", json::json_uint(size.width)},
                                                 {"height", json::json_uint(size.height)}});
        images.insert_or_assign(std::move(size.name), std::move(size.address));
        return page;
    };
    const JsonValue* focus = json::get_json_field(*value, "focus");
    JsonValue focus_json = json::make_json_object(
        {{"x", json::json_float(focus_of(focus, "x"))}, {"y", json::json_float(focus_of(focus, "y"))}});
    auto shape = json::get_json_str(*value, "shape");
    JsonValue medium_json = size_json(*medium);
    JsonValue large_json = size_json(*large);
    return json::make_json_object({{"medium", std::move(medium_json)},
                                   {"large", std::move(large_json)},
                                   {"focus", std::move(focus_json)},
                                   {"shape", json::make_json_string(shape && *shape == "tall" ? "tall" : "wide")}});
}

// Starts as the fallback: kind "details" with no link and no label, which is what read_news_action
// returns for a value it cannot accept.
struct NewsAction {
    std::string kind = "details";
    std::optional<std::string> link;
    JsonValue label = json::json_null();
};

NewsAction read_news_action(const JsonValue* value, bool has_game) {
    NewsAction action;
    if (!value) return action;
    auto kind = json::get_json_str(*value, "kind");
    // The kinds that can replace the default, "link", "game" and "none", have four letters each,
    // so another length can return early.
    if (!kind || kind->size() != 4) return action;
    auto url = json::get_json_str(*value, "url");
    // A link whose address is refused stays "details", and so does "game" on an item without a
    // valid game id.
    if (*kind == "link" && url && ids::is_valid_https_url(*url)) action.link = std::string(*url);
    if (*kind == "game" && has_game) action.kind = "game";
    if (*kind == "none") action.kind = "none";
    if (*kind == "link" && action.link) {
        action.kind = "link";
        action.label = text_or_null(read_news_text(json::get_json_field(*value, "label"), kLabelChars, false));
    }
    return action;
}

// One element of "items", or none when it is skipped. The id was checked and
// claimed by the caller.
std::optional<NewsItem> read_news_item(const JsonValue& element, std::string id, std::string_view origin,
                                       const AssetUrlMaker& asset_url, ImageSources& images) {
    auto published_at = valid_time(element, "published_at");
    if (!published_at) return std::nullopt;
    auto title = read_news_text(json::get_json_field(element, "title"), kTitleChars, false);
    if (!title) return std::nullopt;
    JsonValue summary = text_or_null(read_news_text(json::get_json_field(element, "summary"), kSummaryChars, false));
    JsonValue body = text_or_null(read_news_text(json::get_json_field(element, "body"), kBodyChars, true));
    std::string category = category_of(element);

    JsonValue game_id = json::json_null();
    JsonValue game_title = json::json_null();
    auto game = json::get_json_str(element, "game_id");
    // Gates both the game title and the "game" action: without a valid id the title is ignored
    // even if present.
    const bool has_game = game && ids::is_valid_id(*game);
    if (has_game) {
        game_id = json::make_json_string(*game);
        game_title = text_or_null(read_news_text(json::get_json_field(element, "game_title"), kTitleChars, false));
    }
    // The image's names enter the feed's table only once the item is kept.
    ImageSources item_images;
    JsonValue image = read_news_image(json::get_json_field(element, "image"), origin, asset_url, item_images);
    NewsAction action = read_news_action(json::get_json_field(element, "action"), has_game);
    auto expires_at = valid_time(element, "expires_at");
    const auto* pinned = json::get_json_field(element, "pinned");

    // `id` and `published_at` are copied into the page here because they are moved into the
    // NewsItem below. The member "read" is absent: it depends on the user's read list, and
    // build_news_view appends it to a copy.
    JsonValue page = json::make_json_object({
        {"id", json::make_json_string(id)},
        {"category", json::make_json_string(category)},
        {"title", std::move(*title)},
        {"summary", std::move(summary)},
        {"body", std::move(body)},
        {"published_at", json::make_json_string(*published_at)},
        {"expires_at", expires_at ? json::make_json_string(*expires_at) : json::json_null()},
        {"pinned", json::json_bool(pinned && pinned->as_bool() && *pinned->as_bool())},
        {"priority", priority_of(json::get_json_field(element, "priority"))},
        {"game_id", std::move(game_id)},
        {"game_title", std::move(game_title)},
        {"image", std::move(image)},
        {"action", json::make_json_object({{"kind", json::make_json_string(action.kind)},
                                           {"label", std::move(action.label)}})},
    });
    // If two items use the same image name, the later address replaces the earlier one.
    for (auto& [name, address] : item_images) images.insert_or_assign(name, std::move(address));
    return NewsItem{std::move(id), std::move(*published_at), std::move(action.link), std::move(page)};
}

}  // namespace

// One accepted language is enough: a good "fr" with a refused "en" gives {"fr": text, "en": null}.
std::optional<JsonValue> read_news_text(const JsonValue* member, std::size_t max_chars, bool multi_line) {
    if (!member || !member->as_object()) return std::nullopt;
    auto fr = read_news_language(json::get_json_field(*member, "fr"), max_chars, multi_line);
    auto en = read_news_language(json::get_json_field(*member, "en"), max_chars, multi_line);
    if (!fr && !en) return std::nullopt;
    auto text_json = [](std::optional<std::string>& t) { return t ? JsonValue{std::move(*t)} : json::json_null(); };
    return json::make_json_object({{"fr", text_json(fr)}, {"en", text_json(en)}});
}

bool list_contains_id(std::span<const std::string> list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

std::optional<NewsFeed> parse_news_document(std::string_view text, std::string_view origin,
                                            const AssetUrlMaker& asset_url) {
    auto document = json::parse_json_bytes(text);
    if (!document) return std::nullopt;
    const JsonValue* schema = json::get_json_field(*document, "schema");
    if (!schema || !schema->as_uint() || *schema->as_uint() != 1) return std::nullopt;
    const JsonValue* items = json::get_json_field(*document, "items");
    if (!items || !items->as_array()) return std::nullopt;

    NewsFeed feed;
    std::unordered_set<std::string> claimed;
    for (const JsonValue& element : *items->as_array()) {
        // Counts kept items, not elements read, so refused elements do not use up the 40 places.
        if (feed.items.size() >= kMaxNewsItems) break;
        auto id = json::get_json_str(element, "id");
        if (!id || !store::is_news_id(*id)) continue;
        // An id is claimed as soon as its form is right: a later element with
        // the same id is skipped even when this one is refused.
        if (!claimed.emplace(*id).second) continue;
        auto item = read_news_item(element, std::string(*id), origin, asset_url, feed.images);
        if (item) feed.items.push_back(std::move(*item));
    }
    return feed;
}

// Searching the list while it grows also catches an id given twice in `ids`: the second one finds
// the first and is passed over.
bool mark_news_ids_read(store::NewsReadState& state, std::span<const std::string> ids) {
    bool added = false;
    for (const std::string& id : ids) {
        if (!store::is_news_id(id) || list_contains_id(state.read, id)) continue;
        state.read.push_back(id);
        added = true;
    }
    // New ids go at the end, so the oldest are cut from the front: with 403 held, the first 3 go
    // and 400 stay.
    if (state.read.size() > kMaxReadNewsIds)
        state.read.erase(state.read.begin(), state.read.end() - static_cast<std::ptrdiff_t>(kMaxReadNewsIds));
    return added;
}

JsonValue news_read_state_json(const store::NewsReadState& state) {
    JsonValue::Array read;
    read.reserve(state.read.size());
    for (const std::string& id : state.read) read.push_back(json::make_json_string(id));
    return json::make_json_object({{"schema", json::json_uint(1)},
                                   {"initialized", json::json_bool(state.initialized)},
                                   {"read", json::json_array(std::move(read))}});
}

// The order matters: old items are marked from the incoming feed, then the list is pruned against
// it, and after that the feed is moved away. Once the first feed has set `initialized`, the age
// rule no longer applies, so an old item that arrives later starts unread.
bool install_news_feed(EngineState& state, NewsFeed feed, std::uint64_t now) {
    bool changed = false;
    store::NewsReadState& read_state = state.news_read;
    if (!read_state.initialized) {
        read_state.initialized = true;
        // The test keeps the unsigned subtraction from wrapping when the clock is below 1209600
        // seconds. With `now` at 2000000 the cutoff is second 790400; with 1000000 it is second 0,
        // the epoch.
        const std::string cutoff = clock::format_rfc3339_utc(now > kFirstFeedReadAge ? now - kFirstFeedReadAge : 0);
        std::vector<std::string> old_ids;
        // Text order serves as time order here, which relies on both sides being UTC in the same
        // fixed-width form. An item published exactly at the cutoff stays unread.
        for (const NewsItem& item : feed.items)
            if (item.published_at < cutoff) old_ids.push_back(item.id);
        mark_news_ids_read(read_state, old_ids);
        // Set even when no item was old, because `initialized` itself must reach the file.
        changed = true;
    }
    const auto in_feed = [&](const std::string& id) {
        return std::any_of(feed.items.begin(), feed.items.end(), [&](const NewsItem& item) { return item.id == id; });
    };
    // An id whose item left the feed is forgotten, so that item would be unread if it came back.
    // `in_feed` reads `feed`, which is why this comes before the move.
    if (std::erase_if(read_state.read, [&](const std::string& id) { return !in_feed(id); }) > 0) changed = true;
    state.news = std::move(feed);
    return changed;
}

void save_news_read_state(const EngineConfig& config, const store::NewsReadState& state) {
    // The state in memory stays as it is; the next change writes the whole file again.
    (void)fsutil::write_json_atomic(config.config_dir / "news.json", news_read_state_json(state));
}

bool apply_news_feed(Engine& engine, std::string_view text, std::optional<std::string> etag) {
    auto feed = parse_news_document(text, engine.config.origin, engine.config.asset_url);
    if (!feed) return false;
    // The tag goes in before the feed is installed, so that under the lock both are replaced as
    // one.
    feed->etag = std::move(etag);
    const std::uint64_t now = engine.time.unix_now();
    auto state = engine.lock();
    if (install_news_feed(*state, std::move(*feed), now)) save_news_read_state(engine.config, state->news_read);
    return true;
}

}  // namespace korvendil::engine::news
