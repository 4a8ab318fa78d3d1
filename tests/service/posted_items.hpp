// What players posted to the service, given back as the service would show it
// once published: the reviews a game received and the lounge messages, read
// from the request log (the service keeps nothing else), newest last.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "service/service_state.hpp"

namespace korvendil::test_service {

// The id the service gives the n-th review posted (n from 1): 900000 + n.
inline constexpr std::uint64_t kFirstPostedReviewId = 900001;

// The number of review posts the log holds, to any game.
std::uint64_t posted_review_count(const ServiceState& state);

// The published form of every review posted to `game_id`, newest first:
// {id, nickname, rating, body, language, experience, published_at}.
// Posts whose body is not such a review are left out.
json::JsonValue::Array posted_reviews(const ServiceState& state, std::string_view game_id);

// The lounge messages posted, oldest first, as the player's own: the
// template's text from `templates` (the feed's list), the game when named.
json::JsonValue::Array posted_lounge_messages(const ServiceState& state, const json::JsonValue::Array& templates);

}  // namespace korvendil::test_service
