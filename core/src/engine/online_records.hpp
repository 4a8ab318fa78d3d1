// The records of the online services (news, community document, presence,
// creators' pages) that the engine state holds. The engine creates, holds and
// replaces them whole; their readers and the views built from them belong to
// the online services.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/json.hpp"

namespace korvendil::engine {

// Image name (64 lower-case hex digits) to the image's real address, read by
// the shell's image scheme under the engine lock.
using ImageSources = std::unordered_map<std::string, std::string>;

// One accepted news item.
struct NewsItem {
    std::string id;                   // 26 Crockford base-32 characters
    std::string published_at;         // "YYYY-MM-DDTHH:MM:SSZ"
    std::optional<std::string> link;  // the address of a link action; never sent to the page
    json::JsonValue page;             // the item as the page receives it
};

// The last valid news feed.
struct NewsFeed {
    std::vector<NewsItem> items;  // at most 40, in document order
    std::optional<std::string> etag;
    ImageSources images;
};

// One game's rating summary in the community document.
struct GameRatings {
    std::optional<std::vector<std::uint64_t>> distribution;  // six counts, scores 0 to 5
    std::optional<std::uint64_t> reviews;
};

struct CommunitySwitches {
    bool ratings = false;
    bool reviews = false;
    bool feedback = false;
    bool creators = false;
};

// The last valid community document, with its entity tag.
struct CommunityDocument {
    CommunitySwitches enabled;
    std::map<std::string, GameRatings> games;  // by game id, byte order
    std::optional<json::JsonValue> rankings;
    std::string generated_at;  // empty when the document had no valid time
    std::optional<std::string> etag;
};

// The presence view for the page: {available, presence, counters, chat,
// profiles, interval}.
struct PresenceValue {
    bool available = false;
    bool presence = false;
    std::optional<json::JsonValue> counters;  // {online, playing, games}; null when absent
    bool chat = false;
    bool profiles = false;
    std::uint64_t interval = 30;  // seconds, 15 to 300
};

// Before the first reply and after a failed pass: nothing available,
// interval 30 s. Never fails.
PresenceValue unavailable_presence();

// The presence value as the page receives it, members in order.
json::JsonValue presence_value_json(const PresenceValue& value);

// One creator's page for the page (a JSON object), as fetched and checked.
using CreatorProfile = json::JsonValue;

// One cached creator's page with what the page never sees directly.
struct CreatorCacheEntry {
    CreatorProfile profile;
    std::vector<std::string> links;  // real addresses, in index order
    ImageSources images;             // empty or the avatar
};

// Most creators' pages kept at once.
inline constexpr std::size_t kMaxCachedCreators = 50;

}  // namespace korvendil::engine
