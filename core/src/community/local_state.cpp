/*
 * Turns the community state into its JSON document, writes that document atomically, and keeps the
 * list of played games within its cap. Filtering happens while the document is built: the state is
 * passed as const, so entries left out of the file stay in memory. Only record_played_game changes
 * the state, and it does not save.
 */
#include "community/local_state.hpp"

#include <algorithm>

#include "errors/core_error.hpp"
#include "fsutil/atomic_write.hpp"
#include "ids/validators.hpp"
#include "log/log.hpp"
#include "text/free_text.hpp"

namespace korvendil::community {

namespace {

using json::JsonValue;

JsonValue text_or_null(const std::optional<std::string>& text) {
    return text ? json::make_json_string(*text) : json::json_null();
}

JsonValue ratings_json(const store::CommunityState& state) {
    JsonValue::Object ratings;
    for (const auto& [game_id, score] : state.ratings) {
        // An entry needs both a valid id and a score of 0 to 5; otherwise it is skipped without
        // affecting the rest.
        if (ids::is_valid_id(game_id) && score <= 5) ratings.push_back({game_id, json::json_uint(score)});
    }
    return JsonValue{std::move(ratings)};
}

JsonValue reviews_json(const store::CommunityState& state) {
    JsonValue::Object reviews;
    for (const auto& [game_id, review] : state.reviews) {
        // Review id 0 counts as no review, and a malformed timestamp drops the whole entry rather
        // than just its date.
        if (!ids::is_valid_id(game_id) || review.id == 0 || !ids::is_valid_utc_timestamp(review.at)) continue;
        reviews.push_back({game_id, json::make_json_object({{"id", json::json_uint(review.id)},
                                                            {"at", json::make_json_string(review.at)}})});
    }
    return JsonValue{std::move(reviews)};
}

JsonValue reported_json(const store::CommunityState& state) {
    JsonValue::Array reported;
    for (std::uint64_t id : state.reported) {
        if (id != 0) reported.push_back(json::json_uint(id));
    }
    // The cap is applied after the zero ids are gone, so they use up no places. The excess is cut
    // from the front, where the oldest reports are.
    if (reported.size() > store::kMaxReportedReviews)
        reported.erase(reported.begin(), reported.end() - static_cast<std::ptrdiff_t>(store::kMaxReportedReviews));
    return JsonValue{std::move(reported)};
}

JsonValue played_json(const store::CommunityState& state) {
    JsonValue::Array played;
    for (const auto& game_id : state.played) {
        // Tested before each append, so only valid ids count towards the cap.
        if (played.size() == store::kMaxPlayedGames) break;
        if (ids::is_valid_id(game_id)) played.push_back(json::make_json_string(game_id));
    }
    return JsonValue{std::move(played)};
}

}  // namespace

json::JsonValue community_state_json(const store::CommunityState& state) {
    std::optional<std::string> key;
    // A malformed key is written as null, as if there were none.
    if (state.key && store::is_installation_key(*state.key)) key = *state.key;
    std::optional<std::string> nickname;
    // The nickname is cleaned again on writing; when cleaning yields no text, null is written.
    if (state.nickname) nickname = text::sanitize_text(*state.nickname, store::kMaxNicknameChars, false);
    return json::make_json_object({
        {"schema", json::json_uint(1)},
        {"key", text_or_null(key)},
        {"ratings", ratings_json(state)},
        {"reviews", reviews_json(state)},
        {"reported", reported_json(state)},
        {"played", played_json(state)},
        {"nickname", text_or_null(nickname)},
    });
}

void save_community_state(const std::filesystem::path& config_dir, const store::CommunityState& state) {
    auto written = fsutil::write_json_atomic(config_dir / "community.json", community_state_json(state));
    // The failure ends here as a log line, so callers cannot tell from the call whether the file
    // was written.
    if (!written) {
        log::warning(kCommunityLogTarget, "état communautaire local non enregistré : {}",
                     errors::format_core_error(written.error()));
    }
}

bool record_played_game(store::CommunityState& state, std::string_view game_id) {
    if (!ids::is_valid_id(game_id)) return false;
    // A game already listed keeps its place: playing it again does not make it newer, and false
    // tells the caller that nothing needs saving.
    if (std::find(state.played.begin(), state.played.end(), game_id) != state.played.end()) return false;
    // Makes room for exactly one entry, even if the list is over the cap: with a cap of 2000, a
    // size of 2000 removes 1 and a size of 2003 removes 4, leaving 1999 before the append.
    if (state.played.size() >= store::kMaxPlayedGames) {
        state.played.erase(state.played.begin(),
                           state.played.begin() + static_cast<std::ptrdiff_t>(state.played.size() -
                                                                               store::kMaxPlayedGames + 1));
    }
    state.played.emplace_back(game_id);
    return true;
}

}  // namespace korvendil::community
