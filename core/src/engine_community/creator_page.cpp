/*
 * Turns the JSON bytes of a creator's page into a cache entry holding the profile for the page,
 * the real link addresses and the avatar's image source. read_creator_page lets a bad slug or name
 * end the reading, while one helper for each remaining member drops or defaults what is faulty.
 * Links and avatar split in two: the profile gets an index or an address made by asset_url, and
 * the entry keeps the real address. LinkList holds both halves of the links, so that an index in
 * the profile matches a position in the entry.
 */
#include "engine_community/creator_page.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "community/text_fields.hpp"
#include "engine/catalog.hpp"
#include "ids/validators.hpp"
#include "json/json.hpp"

namespace korvendil::engine_community {

namespace {

using json::JsonValue;

constexpr std::size_t kNameChars = 64;
constexpr std::size_t kRealNameChars = 120;
constexpr std::size_t kBioChars = 4000;
constexpr std::uint64_t kMaxAvatarSide = 4096;

constexpr std::array<std::string_view, 3> kCreatorKinds{"person", "studio", "collective"};
constexpr std::array<std::string_view, 14> kLinkKinds{
    "youtube",   "twitch", "x",     "bluesky", "mastodon", "instagram", "tiktok",
    "itch",      "steam",  "github", "discord", "linkedin", "facebook",  "other",
};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

JsonValue text_or_null(std::optional<std::string> text) {
    return text ? json::make_json_string(*text) : json::json_null();
}

// An absent or unlisted kind falls back to "person", so this member never makes the page unusable.
std::string kind_of(const JsonValue& page) {
    auto kind = json::get_json_str(page, "kind");
    if (kind && is_one_of(kCreatorKinds, *kind)) return std::string(*kind);
    return "person";
}

// Collects the link addresses in index order, each once, and the page's link
// objects, which carry the index and never the address.
class LinkList {
public:
    void add(std::string_view kind, std::string_view address) {
        // Addresses are compared byte for byte, so two spellings that differ by a final slash stay
        // two links. The first one added wins: a website repeated in "links" keeps the kind
        // "website".
        if (std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end()) return;
        // The index is the size of addresses_ before this link joins it, so the address must be
        // appended after this line. A website, a repeat of it and a third, new address give
        // indexes 0 and 1, without a gap.
        links_.push_back(json::make_json_object({{"index", json::json_uint(addresses_.size())},
                                                 {"kind", json::make_json_string(kind)},
                                                 {"host", json::make_json_string(link_host(address))}}));
        addresses_.emplace_back(address);
    }
    // Both take methods move their list out, so they belong after the last add, which numbers
    // links by the size of addresses_.
    JsonValue::Array take_links() { return std::move(links_); }
    std::vector<std::string> take_addresses() { return std::move(addresses_); }

private:
    JsonValue::Array links_;
    std::vector<std::string> addresses_;
};

// The website is read first and so has index 0 when it is valid. Its kind is not in kLinkKinds, so
// no element of "links" can claim it.
void read_links(const JsonValue& page, LinkList& links) {
    if (auto website = json::get_json_str(page, "website_url"); website && ids::is_valid_https_url(*website))
        links.add("website", *website);
    const JsonValue* member = json::get_json_field(page, "links");
    const auto* elements = member ? member->as_array() : nullptr;
    if (!elements) return;
    std::size_t looked_at = 0;
    for (const auto& element : *elements) {
        // Refused elements count too: with the limit of 10, the eleventh ends the loop whatever
        // the first ten were. The website is outside this count, so a page can hold 11 links.
        if (looked_at++ == kMaxCreatorLinkElements) break;
        auto kind = json::get_json_str(element, "kind");
        auto url = json::get_json_str(element, "url");
        // An unlisted kind drops the link; it is not turned into "other".
        if (!kind || !is_one_of(kLinkKinds, *kind) || !url || !ids::is_valid_https_url(*url)) continue;
        links.add(*kind, *url);
    }
}

std::optional<std::uint64_t> avatar_side(const JsonValue& image, std::string_view key) {
    auto side = json::get_json_uint(image, key);
    // A side of 0 or 4097 gives none, and read_avatar then drops the whole avatar.
    if (side && *side >= 1 && *side <= kMaxAvatarSide) return side;
    return std::nullopt;
}

// The avatar for the page, its image source added to `images`; null when
// there is none or it cannot be used. A faulty "medium" is not replaced by
// "small": "small" counts only when "medium" is missing altogether.
JsonValue read_avatar(const JsonValue& page, std::string_view origin, const engine::AssetUrlMaker& asset_url,
                      engine::ImageSources& images) {
    const JsonValue* avatar = json::get_json_field(page, "avatar");
    if (!avatar || avatar->is_null()) return json::json_null();
    const JsonValue* image = json::get_json_field(*avatar, "medium");
    if (!image) image = json::get_json_field(*avatar, "small");
    if (!image) return json::json_null();
    auto url = json::get_json_str(*image, "url");
    auto width = avatar_side(*image, "width");
    auto height = avatar_side(*image, "height");
    if (!url || !engine::url_under_origin(origin, *url) || !ids::is_valid_https_url(*url) || !width || !height)
        return json::json_null();
    // The name is taken only from an address that passed the checks above. It ties the two halves
    // together: asset_url makes the page's address from it, and images keeps the real address
    // under it.
    std::string name = engine::image_name_of(*url);
    // Must come before the emplace, which moves the name away.
    std::string page_url = asset_url(name);
    images.emplace(std::move(name), std::string(*url));
    return json::make_json_object({{"url", json::make_json_string(page_url)},
                                   {"width", json::json_uint(*width)},
                                   {"height", json::json_uint(*height)}});
}

JsonValue read_games(const JsonValue& page) {
    JsonValue::Array games;
    const JsonValue* member = json::get_json_field(page, "games");
    const auto* elements = member ? member->as_array() : nullptr;
    if (!elements) return json::json_array();
    std::size_t texts = 0;
    for (const auto& element : *elements) {
        const auto* id = element.as_string();
        if (!id) continue;
        // Unlike in read_links, only texts count toward the limit: numbers or objects in the array
        // are passed over free of charge, while a malformed or repeated id uses up one of the 200.
        if (texts++ == kMaxCreatorGames) break;
        if (!ids::is_valid_id(*id)) continue;
        // Every element of games was pushed as a string below, so as_string needs no null check
        // here.
        bool seen = std::any_of(games.begin(), games.end(), [&](const JsonValue& g) { return *g.as_string() == *id; });
        if (!seen) games.push_back(json::make_json_string(*id));
    }
    return json::json_array(std::move(games));
}

JsonValue read_bio(const JsonValue& page) {
    const JsonValue* bio = json::get_json_field(page, "bio");
    if (!bio || !bio->as_object()) return json::json_null();
    auto fr = community::read_clean_text(json::get_json_field(*bio, "fr"), kBioChars, true);
    auto en = community::read_clean_text(json::get_json_field(*bio, "en"), kBioChars, true);
    // One language is enough: a bio with only "fr" keeps both keys, with "en" null.
    if (!fr && !en) return json::json_null();
    return json::make_json_object({{"fr", text_or_null(std::move(fr))}, {"en", text_or_null(std::move(en))}});
}

}  // namespace

std::string link_host(std::string_view address) {
    if (address.starts_with("https://")) address.remove_prefix(8);
    // Without any of the three characters the search gives npos, and substr keeps the whole rest.
    address = address.substr(0, address.find_first_of("/?#"));
    if (address.starts_with("www.")) address.remove_prefix(4);
    std::string host(address);
    // Only the ASCII capitals change, whatever the locale; bytes of a UTF-8 sequence stay as they
    // are.
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return host;
}

std::optional<engine::CreatorCacheEntry> read_creator_page(std::string_view body, std::string_view slug,
                                                           std::string_view origin,
                                                           const engine::AssetUrlMaker& asset_url) {
    auto page = json::parse_json_bytes(body);
    if (!page) return std::nullopt;

    auto page_slug = json::get_json_str(*page, "slug");
    if (!page_slug || !engine::check_slug(*page_slug)) return std::nullopt;
    auto name = community::read_clean_text(json::get_json_field(*page, "name"), kNameChars, false);
    if (!name) return std::nullopt;
    std::string kind = kind_of(*page);

    engine::CreatorCacheEntry entry;
    LinkList links;
    read_links(*page, links);
    JsonValue avatar = read_avatar(*page, origin, asset_url, entry.images);
    JsonValue games = read_games(*page);
    auto real_name = community::read_clean_text(json::get_json_field(*page, "real_name"), kRealNameChars, false);
    JsonValue bio = read_bio(*page);
    // A well-formed slug of another creator is refused as well. What read_avatar already put into
    // entry.images is dropped with the local entry.
    if (*page_slug != slug) return std::nullopt;

    entry.profile = json::make_json_object({
        {"slug", json::make_json_string(*page_slug)},
        {"name", json::make_json_string(*name)},
        {"kind", json::make_json_string(kind)},
        {"real_name", text_or_null(std::move(real_name))},
        {"bio", std::move(bio)},
        {"avatar", std::move(avatar)},
        {"links", json::json_array(links.take_links())},
        {"games", std::move(games)},
    });
    // Comes from the same LinkList as the profile's "links", which keeps links[i] the address of
    // the link with index i.
    entry.links = links.take_addresses();
    return entry;
}

}  // namespace korvendil::engine_community
