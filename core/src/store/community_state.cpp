/*
 * Turns a parsed JSON document into the user's community state, keeping what is valid and dropping
 * the rest. Each collection has its own reader, which accepts a null member or one of the wrong
 * type and then returns an empty collection, so damage in one part does not cost the others. The
 * shared file reader receives the conversion function as a callback, and only a document that is
 * not an object makes that function report failure.
 */
#include "store/community_state.hpp"

#include <string_view>
#include <unordered_set>

#include "text/free_text.hpp"
#include "ids/validators.hpp"
#include "store/state_file.hpp"

namespace korvendil::store {

namespace {

using json::JsonValue;

std::map<std::string, std::uint8_t> ratings_from_json(const JsonValue* member) {
    std::map<std::string, std::uint8_t> ratings;
    if (!member || !member->as_object()) return ratings;
    for (const auto& [game_id, value] : *member->as_object()) {
        const std::uint64_t* score = value.as_uint();
        // The range is checked on the 64-bit value before it is narrowed: 256 would otherwise
        // become a score of 0. A stored 0 is a valid score and is kept.
        if (score && *score <= 5 && ids::is_valid_id(game_id)) ratings[game_id] = static_cast<std::uint8_t>(*score);
    }
    return ratings;
}

std::map<std::string, ReviewRecord> reviews_from_json(const JsonValue* member) {
    std::map<std::string, ReviewRecord> reviews;
    if (!member || !member->as_object()) return reviews;
    for (const auto& [game_id, value] : *member->as_object()) {
        if (!ids::is_valid_id(game_id)) continue;
        const JsonValue* id = json::get_json_field(value, "id");
        auto at = json::get_json_str(value, "at");
        // A review needs both its id and its time, so one bad half drops the whole entry. The
        // pointer tests stand before the dereferences and have to stay in that order.
        if (!id || !id->as_uint() || *id->as_uint() == 0 || !at || !ids::is_valid_utc_timestamp(*at)) continue;
        reviews[game_id] = ReviewRecord{*id->as_uint(), std::string(*at)};
    }
    return reviews;
}

std::vector<std::uint64_t> reported_from_json(const JsonValue* member) {
    std::vector<std::uint64_t> reported;
    if (!member || !member->as_array()) return reported;
    for (const JsonValue& element : *member->as_array()) {
        if (const std::uint64_t* id = element.as_uint(); id && *id != 0) reported.push_back(*id);
    }
    // The cut is made after filtering, so invalid entries use up no room: with 1003 valid ids, the
    // first three are erased. Repeated ids are not removed.
    if (reported.size() > kMaxReportedReviews)
        reported.erase(reported.begin(), reported.end() - static_cast<std::ptrdiff_t>(kMaxReportedReviews));
    return reported;
}

std::vector<std::string> played_from_json(const JsonValue* member) {
    std::vector<std::string> played;
    if (!member || !member->as_array()) return played;
    // The views point into the document's strings, which stay in place during the loop. Views into
    // played would break when the vector grows and moves its strings.
    std::unordered_set<std::string_view> seen;
    for (const JsonValue& element : *member->as_array()) {
        if (played.size() == kMaxPlayedGames) break;
        const std::string* id = element.as_string();
        // The insertion comes after the validity test, and its flag is false for an id already
        // seen, so the first occurrence fixes the position.
        if (id && ids::is_valid_id(*id) && seen.insert(*id).second) played.push_back(*id);
    }
    return played;
}

std::optional<CommunityState> community_state_from_json(const JsonValue& document) {
    if (!document.as_object()) return std::nullopt;
    CommunityState state;
    // A key that fails the format test leaves the field empty and does not make the document
    // unreadable.
    if (auto key = json::get_json_str(document, "key"); key && is_installation_key(*key)) state.key = std::string(*key);
    state.ratings = ratings_from_json(json::get_json_field(document, "ratings"));
    state.reviews = reviews_from_json(json::get_json_field(document, "reviews"));
    state.reported = reported_from_json(json::get_json_field(document, "reported"));
    state.played = played_from_json(json::get_json_field(document, "played"));
    // An absent nickname stays unset; one that is present is stored in its sanitised form, limited
    // to 32 characters and a single line.
    if (auto nickname = json::get_json_str(document, "nickname"))
        state.nickname = text::sanitize_text(*nickname, kMaxNicknameChars, /*multi_line=*/false);
    return state;
}

}  // namespace

CommunityState default_community_state() { return CommunityState{}; }

LoadOutcome<CommunityState> read_community_state_file(const std::filesystem::path& path) {
    return read_state_value<CommunityState>(path, community_state_from_json);
}

}  // namespace korvendil::store
