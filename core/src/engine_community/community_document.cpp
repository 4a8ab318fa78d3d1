/*
 * Turns the service's JSON text into a typed community document, strict about the frame and
 * lenient about the contents. A wrong schema or a missing "enabled" rejects the whole text. Below
 * that level each bad part is dropped or made null on its own, so one bad game does not cost the
 * others. Rankings stay JSON, but are rebuilt from the known names, so unknown members do not pass
 * through.
 */
#include "engine_community/community_document.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <vector>

#include "ids/validators.hpp"

namespace korvendil::engine_community {

namespace {

using json::JsonValue;

constexpr std::array<std::string_view, 6> kRankingLists{"top_rated", "most_rated",    "favorites",
                                                        "new_top_rated", "popular", "most_played"};
constexpr std::uint64_t kMaxMethodCount = 1000;

// Accepts a null pointer, so callers can pass the result of a field lookup straight in; a missing
// member, a wrong type and a count above `max` all give none.
std::optional<std::uint64_t> count_of(const JsonValue* value, std::uint64_t max) {
    const auto* n = value ? value->as_uint() : nullptr;
    if (n && *n <= max) return *n;
    return std::nullopt;
}

// A switch that is missing or not a boolean reads as off.
bool flag(const JsonValue& enabled, std::string_view name) { return json::get_json_bool(enabled, name).value_or(false); }

JsonValue ranking_list(const JsonValue* value) {
    JsonValue::Array ids;
    const auto* elements = value ? value->as_array() : nullptr;
    if (!elements) return json::json_array();
    // Holds views into the parsed elements, which outlive the set, so the duplicate check copies
    // no id.
    std::set<std::string_view> seen;
    for (const JsonValue& element : *elements) {
        // The limit counts the ids kept, not the elements read, so bad or repeated entries use up
        // no places.
        if (ids.size() >= kMaxRankingEntries) break;
        const auto* id = element.as_string();
        // The insertion comes last, so only valid ids enter the set. The first occurrence keeps
        // its rank: valid ids A, B, A give A, B.
        if (!id || !ids::is_valid_id(*id) || !seen.insert(*id).second) continue;
        ids.push_back(json::make_json_string(*id));
    }
    return json::json_array(std::move(ids));
}

// Any number from 0 to 5, as a floating number.
JsonValue prior_mean_of(const JsonValue* value) {
    if (!value) return json::json_null();
    std::optional<double> mean;
    if (const auto* u = value->as_uint()) mean = static_cast<double>(*u);
    if (const auto* i = value->as_int()) mean = static_cast<double>(*i);
    if (const auto* f = value->as_float()) mean = *f;
    // Integers were widened above, so 4 becomes 4.0, while -1 and 5.5 fall outside the range and
    // give null. A NaN would fail both comparisons and give null too.
    if (mean && *mean >= 0.0 && *mean <= 5.0) return json::json_float(*mean);
    return json::json_null();
}

// A null `method` gives null for the key, so the caller need not check whether the member was
// there.
JsonValue count_or_null(const JsonValue* method, std::string_view key) {
    auto count = count_of(method ? json::get_json_field(*method, key) : nullptr, kMaxMethodCount);
    return count ? json::json_uint(*count) : json::json_null();
}

JsonValue read_rankings(const JsonValue& rankings) {
    std::vector<std::pair<std::string, JsonValue>> members;
    // A missing list comes out as an empty array, so the result has every name in kRankingLists,
    // in that order.
    for (std::string_view name : kRankingLists)
        members.emplace_back(std::string(name), ranking_list(json::get_json_field(rankings, name)));
    const JsonValue* method = json::get_json_field(rankings, "method");
    members.emplace_back("method", json::make_json_object({
                                       {"prior_weight", count_or_null(method, "prior_weight")},
                                       {"prior_mean", prior_mean_of(method ? json::get_json_field(*method, "prior_mean")
                                                                           : nullptr)},
                                       {"favorites_min_votes", count_or_null(method, "favorites_min_votes")},
                                   }));
    return json::make_json_object(std::move(members));
}

}  // namespace

std::optional<engine::GameRatings> parse_game_ratings(const JsonValue& value) {
    engine::GameRatings ratings;
    const JsonValue* distribution = json::get_json_field(value, "distribution");
    // The position of a count is its score, 0 to 5, and rating_average relies on that; hence
    // exactly six elements.
    if (const auto* counts = distribution ? distribution->as_array() : nullptr; counts && counts->size() == 6) {
        std::vector<std::uint64_t> numbers;
        for (const JsonValue& count : *counts)
            if (auto n = count_of(&count, kMaxRatingCount)) numbers.push_back(*n);
        // All or nothing: leaving out one bad count would shift the later ones to wrong scores.
        // For [1, 2, "x", 4, 5, 6] only five numbers are gathered, so no distribution is set.
        if (numbers.size() == 6) ratings.distribution = std::move(numbers);
    }
    ratings.reviews = count_of(json::get_json_field(value, "reviews"), kMaxRatingCount);
    if (!ratings.distribution && !ratings.reviews) return std::nullopt;
    return ratings;
}

std::optional<engine::CommunityDocument> parse_community_document(std::string_view text) {
    auto document = json::parse_json_bytes(text);
    if (!document) return std::nullopt;
    const JsonValue* schema = json::get_json_field(*document, "schema");
    // The type is checked before the value is read through the pointer, so the order of these
    // tests matters.
    if (!schema || !schema->as_uint() || *schema->as_uint() != 1) return std::nullopt;
    const JsonValue* enabled = json::get_json_field(*document, "enabled");
    if (!enabled) return std::nullopt;

    engine::CommunityDocument result;
    // The values are matched by position, so their order must follow that of the members of
    // CommunitySwitches.
    result.enabled = {flag(*enabled, "ratings"), flag(*enabled, "reviews"), flag(*enabled, "feedback"),
                      flag(*enabled, "creators")};
    const JsonValue* games = json::get_json_field(*document, "games");
    if (const auto* members = games ? games->as_object() : nullptr) {
        // Unlike the ranking limit, this one counts members looked at, so games with a bad id or
        // summary use up places.
        const std::size_t looked_at = std::min(members->size(), kMaxDocumentGames);
        for (std::size_t i = 0; i < looked_at; ++i) {
            const json::JsonMember& game = (*members)[i];
            if (!ids::is_valid_id(game.key)) continue;
            // If a key repeats, the last usable summary wins; a later unusable one leaves the
            // earlier in place.
            if (auto ratings = parse_game_ratings(game.value)) result.games.insert_or_assign(game.key, std::move(*ratings));
        }
    }
    const JsonValue* rankings = json::get_json_field(*document, "rankings");
    // With ratings switched off the rankings are not read, even when the document has them, and
    // the view then shows null.
    if (result.enabled.ratings && rankings && rankings->as_object()) result.rankings = read_rankings(*rankings);
    auto generated_at = json::get_json_str(*document, "generated_at");
    // A bad time does not reject the document; the field is left as it was, and the view shows an
    // empty one as null.
    if (generated_at && ids::is_valid_utc_timestamp(*generated_at)) result.generated_at = std::string(*generated_at);
    return result;
}

}  // namespace korvendil::engine_community
