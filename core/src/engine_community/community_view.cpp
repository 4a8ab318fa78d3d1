/*
 * Builds the JSON object the page receives. community_view takes the engine lock and passes the
 * state to build_community_view, which joins three parts: what the service published, what the
 * user did, and the device. Without a document the published part falls back to defaults, empty or
 * null values, while the user's part is still filled in. The state is only read, and the result
 * holds its own copies.
 */
#include "engine_community/community_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <utility>

#include "text/utf8.hpp"

namespace korvendil::engine_community {

namespace {

using json::JsonValue;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Folds A to Z only and leaves other bytes alone, so the result does not depend on the process
    // locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first because std::equal reads as many characters from `b` as `a`
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

JsonValue enabled_json(const engine::CommunitySwitches& enabled) {
    return json::make_json_object({{"ratings", json::json_bool(enabled.ratings)},
                                   {"reviews", json::json_bool(enabled.reviews)},
                                   {"feedback", json::json_bool(enabled.feedback)},
                                   {"creators", json::json_bool(enabled.creators)}});
}

JsonValue mine_json(const engine::EngineState& state) {
    const store::CommunityState& community = state.community;
    JsonValue::Object ratings;
    for (const auto& [game_id, score] : community.ratings) ratings.push_back({game_id, json::json_uint(score)});
    JsonValue::Object reviews;
    for (const auto& [game_id, review] : community.reviews)
        reviews.push_back({game_id, json::make_json_object({{"id", json::json_uint(review.id)},
                                                            {"at", json::make_json_string(review.at)}})});
    JsonValue::Array reported;
    for (std::uint64_t id : community.reported) reported.push_back(json::json_uint(id));
    JsonValue::Array played;
    // The loop owns the list played_games returns until it ends, so each id can be moved out
    // instead of copied.
    for (std::string& game_id : played_games(state)) played.push_back(JsonValue{std::move(game_id)});
    return json::make_json_object({
        {"ratings", JsonValue{std::move(ratings)}},
        {"reviews", JsonValue{std::move(reviews)}},
        {"reported", json::json_array(std::move(reported))},
        {"played", json::json_array(std::move(played))},
        {"nickname", community.nickname ? json::make_json_string(*community.nickname) : json::json_null()},
    });
}

}  // namespace

EnvLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        // Copied at once, because a later change to the environment may invalidate the pointer
        // getenv gave.
        return std::string(value);
    };
}

std::string_view detect_device(const EnvLookup& env) {
    auto text_of = [&](const char* name) -> std::optional<std::string> {
        auto value = env(name);
        if (value && !text::is_valid_utf8(*value)) return std::nullopt;
        return value;
    };
    auto wayland = text_of("GAMESCOPE_WAYLAND_DISPLAY");
    if (wayland && !wayland->empty()) return "steamdeck";
    auto desktop = text_of("XDG_CURRENT_DESKTOP");
    // The whole value is compared, so a list such as "gamescope:KDE" does not match.
    if (desktop && equals_ignoring_ascii_case(*desktop, "gamescope")) return "steamdeck";
    return "linux";
}

std::optional<double> rating_average(const engine::GameRatings& ratings) {
    // The size is checked again here because the index of each count serves as its score below.
    if (!ratings.distribution || ratings.distribution->size() != 6) return std::nullopt;
    const auto& counts = *ratings.distribution;
    // The type of the start value is the type of the sum. Six parsed counts of up to 10^9 can
    // reach 6 × 10^9, which needs more than 32 bits.
    const std::uint64_t total = std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
    // Without votes there is no mean, and the division below would be by zero.
    if (total == 0) return std::nullopt;
    std::uint64_t weighted = 0;
    for (std::size_t score = 0; score < counts.size(); ++score) weighted += score * counts[score];
    // Scaling by 100 before rounding keeps two decimals. For counts {0, 0, 1, 0, 1, 1} the total
    // is 3 and the weighted sum 2 + 4 + 5 = 11, so 366.67 rounds to 367 and gives 3.67.
    return std::round(100.0 * static_cast<double>(weighted) / static_cast<double>(total)) / 100.0;
}

JsonValue game_ratings_json(const engine::GameRatings& ratings) {
    // Stays 0 without a distribution, so the page tells "no votes" from "not known" by whether
    // "distribution" is null, not by the count.
    std::uint64_t count = 0;
    JsonValue distribution = json::json_null();
    if (ratings.distribution) {
        JsonValue::Array counts;
        for (std::uint64_t n : *ratings.distribution) counts.push_back(json::json_uint(n));
        distribution = json::json_array(std::move(counts));
        count = std::accumulate(ratings.distribution->begin(), ratings.distribution->end(), std::uint64_t{0});
    }
    auto average = rating_average(ratings);
    return json::make_json_object({{"average", average ? json::json_float(*average) : json::json_null()},
                                   {"count", json::json_uint(count)},
                                   {"distribution", std::move(distribution)},
                                   {"reviews", ratings.reviews ? json::json_uint(*ratings.reviews) : json::json_null()}});
}

// Uses the same two sources as has_played_game, so a change to what counts as played must be made
// in both. The library check skips ids already in the list, which keeps a game from appearing
// twice when both sources name it.
std::vector<std::string> played_games(const engine::EngineState& state) {
    std::vector<std::string> played = state.community.played;
    for (const auto& [game_id, game] : state.library.games)
        if (game.last_played_at && std::find(played.begin(), played.end(), game_id) == played.end())
            played.push_back(game_id);
    return played;
}

JsonValue build_community_view(const engine::EngineState& state, const EnvLookup& env) {
    const auto& document = state.community_document;
    JsonValue::Object games;
    if (document)
        for (const auto& [game_id, ratings] : document->games) games.push_back({game_id, game_ratings_json(ratings)});
    // Null both when no document is held and when the held one has no rankings.
    JsonValue rankings = document && document->rankings ? *document->rankings : json::json_null();
    JsonValue generated_at = document && !document->generated_at.empty()
                                 ? json::make_json_string(document->generated_at)
                                 : json::json_null();
    return json::make_json_object({
        {"available", json::json_bool(document.has_value())},
        {"enabled", enabled_json(document ? document->enabled : engine::CommunitySwitches{})},
        {"generated_at", std::move(generated_at)},
        {"games", JsonValue{std::move(games)}},
        {"rankings", std::move(rankings)},
        {"mine", mine_json(state)},
        {"device", json::make_json_string(detect_device(env))},
    });
}

JsonValue community_view(engine::Engine& engine) {
    // The lock is held until the view is fully built, so its parts all describe the same moment.
    auto state = engine.lock();
    return build_community_view(*state);
}

}  // namespace korvendil::engine_community
