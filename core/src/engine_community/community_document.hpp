// The community document the service publishes: which community features are
// switched on, a rating summary per game, and ranked lists of games. Readers
// only; the document is never written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/online_records.hpp"
#include "json/json.hpp"

namespace korvendil::engine_community {

// Largest count a rating summary takes.
inline constexpr std::uint64_t kMaxRatingCount = 1000000000;
// Members of "games" looked at; later ones are ignored.
inline constexpr std::size_t kMaxDocumentGames = 5000;
// Longest ranking list kept.
inline constexpr std::size_t kMaxRankingEntries = 500;

// A game's summary: "distribution" counts when it is six unsigned counts of
// at most 10^9, "reviews" when it is one such count; none when neither does.
std::optional<engine::GameRatings> parse_game_ratings(const json::JsonValue& value);

// The document of a body, without its entity tag; none when the text is not
// UTF-8 JSON, its "schema" is not the unsigned integer 1, or it has no
// "enabled" member. Bad games, ranking entries, method values and times are
// dropped or made null. Pure.
std::optional<engine::CommunityDocument> parse_community_document(std::string_view text);

}  // namespace korvendil::engine_community
