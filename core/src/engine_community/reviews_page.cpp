/*
 * Rebuilds the service's JSON member by member, so the result holds only known keys with values
 * that passed a check. parse_reviews_page walks the list and hands elements to parse_review_entry,
 * which drops an entry when its id, body or date fails and otherwise replaces a bad member by null
 * or a default. The cache uses the same parser to decide whether a stored body is still usable.
 * Nothing here keeps state between calls.
 */
#include "engine_community/reviews_page.hpp"

#include <algorithm>

#include "community/text_fields.hpp"
#include "engine_community/reviews.hpp"
#include "ids/validators.hpp"

namespace korvendil::engine_community {

namespace {

using json::JsonValue;

// Both entry limits are above the form's own in reviews.hpp (2000 and 32 characters), so a text at
// the form's maximum still fits.
constexpr std::size_t kMaxEntryBodyChars = 2200;
constexpr std::size_t kMaxEntryNicknameChars = 40;
constexpr std::size_t kMaxReplyBodyChars = 4000;
constexpr std::size_t kMaxReplyAuthorChars = 80;
constexpr std::uint64_t kMaxTotal = 1000000000;
constexpr std::uint64_t kMaxPages = 100000;

JsonValue text_or_null(std::optional<std::string> text) {
    return text ? json::make_json_string(*text) : json::json_null();
}

std::optional<std::uint64_t> uint_member(const JsonValue& value, std::string_view key) {
    const JsonValue* member = json::get_json_field(value, key);
    if (!member || !member->as_uint()) return std::nullopt;
    return *member->as_uint();
}

std::optional<std::string_view> str_member(const JsonValue* value, std::string_view key) {
    return value ? json::get_json_str(*value, key) : std::nullopt;
}

std::optional<std::string> timestamp_member(const JsonValue& value, std::string_view key) {
    auto text = json::get_json_str(value, key);
    if (!text || !ids::is_valid_utc_timestamp(*text)) return std::nullopt;
    return std::string(*text);
}

// More lenient than read_experience, which checks the player's own form: {platform: "mac",
// playtime: "lt1h"} keeps the play time alone here, where the form would be refused.
JsonValue entry_experience(const JsonValue& element) {
    const JsonValue* experience = json::get_json_field(element, "experience");
    if (!experience || !experience->as_object()) return json::json_null();
    std::vector<std::pair<std::string, JsonValue>> kept;
    if (auto platform = review_platform_value(str_member(experience, "platform")))
        kept.emplace_back("platform", json::make_json_string(*platform));
    if (auto playtime = review_playtime_value(str_member(experience, "playtime")))
        kept.emplace_back("playtime", json::make_json_string(*playtime));
    if (auto controller = json::get_json_bool(*experience, "controller"))
        kept.emplace_back("controller", json::json_bool(*controller));
    if (kept.empty()) return json::json_null();
    return json::make_json_object(std::move(kept));
}

JsonValue entry_reply(const JsonValue& element) {
    const JsonValue* reply = json::get_json_field(element, "reply");
    if (!reply || reply->is_null()) return json::json_null();
    auto body = community::read_clean_text(json::get_json_field(*reply, "body"), kMaxReplyBodyChars, true);
    auto at = timestamp_member(*reply, "at");
    // A reply without a readable body or a valid time is dropped whole, while the review itself
    // stays.
    if (!body || !at) return json::json_null();
    auto as = json::get_json_str(*reply, "as");
    // An absent `as` equals neither name, so it is not dereferenced and the role is "team", as for
    // an unlisted value.
    std::string_view role = (as == "founder" || as == "creator") ? *as : "team";
    return json::make_json_object({
        {"as", json::make_json_string(role)},
        {"author",
         text_or_null(community::read_clean_text(json::get_json_field(*reply, "author"), kMaxReplyAuthorChars, false))},
        {"body", json::make_json_string(*body)},
        {"at", json::make_json_string(*at)},
    });
}

}  // namespace

std::optional<json::JsonValue> parse_review_entry(const json::JsonValue& element) {
    auto id = uint_member(element, "id");
    if (!id || *id == 0) return std::nullopt;
    auto body = community::read_clean_text(json::get_json_field(element, "body"), kMaxEntryBodyChars, true);
    if (!body) return std::nullopt;
    auto published_at = timestamp_member(element, "published_at");
    if (!published_at) return std::nullopt;

    // From here on nothing drops the entry. A rating of 0 to 5 is kept and 6 becomes null; a
    // language other than "en" becomes "fr".
    auto rating = uint_member(element, "rating");
    auto language = json::get_json_str(element, "language");
    return json::make_json_object({
        {"id", json::json_uint(*id)},
        {"nickname", text_or_null(community::read_clean_text(json::get_json_field(element, "nickname"),
                                                             kMaxEntryNicknameChars, false))},
        {"rating", rating && *rating < 6 ? json::json_uint(*rating) : json::json_null()},
        {"body", json::make_json_string(*body)},
        {"language", json::make_json_string(language == "en" ? "en" : "fr")},
        {"experience", entry_experience(element)},
        {"published_at", json::make_json_string(*published_at)},
        {"reply", entry_reply(element)},
    });
}

std::optional<json::JsonValue> parse_reviews_page(std::string_view text) {
    auto document = json::parse_json_bytes(text);
    if (!document) return std::nullopt;
    const JsonValue* reviews = json::get_json_field(*document, "reviews");
    if (!reviews || !reviews->as_array()) return std::nullopt;

    JsonValue::Array entries;
    const auto& elements = *reviews->as_array();
    // The limit counts elements read, not entries kept: of 60 elements with 3 bad ones in the
    // first 50, 47 are returned and the last 10 are not looked at.
    std::size_t looked_at = std::min(elements.size(), kMaxReviewsPerPage);
    for (std::size_t i = 0; i < looked_at; ++i) {
        if (auto entry = parse_review_entry(elements[i])) entries.push_back(std::move(*entry));
    }

    auto total = uint_member(*document, "total");
    // The fallback counts the entries kept, so it must run before `entries` is moved into the
    // result.
    if (!total || *total > kMaxTotal) total = entries.size();
    auto page = uint_member(*document, "page");
    // Out of range falls back to 1 rather than to the nearest bound: 501 becomes 1, whereas
    // reviews_page_number turns a requested 501 into 500.
    if (!page || *page < 1 || *page > kMaxReviewsPageNumber) page = 1;
    auto pages = uint_member(*document, "pages");
    if (!pages || *pages < 1 || *pages > kMaxPages) pages = 1;
    // Keeps the page number within the page count: page 7 with a count of 3 gives 7 pages.
    pages = std::max(*pages, *page);

    return json::make_json_object({
        {"reviews", JsonValue{std::move(entries)}},
        {"total", json::json_uint(*total)},
        {"page", json::json_uint(*page)},
        {"pages", json::json_uint(*pages)},
    });
}

}  // namespace korvendil::engine_community
