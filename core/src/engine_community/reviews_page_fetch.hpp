// The published reviews of a game, one page at a time, from the service; the
// first page from the cache, marked with its fetch time, when the service
// cannot be reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine_community {

// Most bytes of a reviews page that are read; a larger page is no answer.
inline constexpr std::uint64_t kReviewsPageLimit = 524288;

// The page number asked for: absent or 0 is 1, above 500 is 500.
std::uint32_t reviews_page_number(std::optional<std::uint32_t> page);

// Page `page` of the game's reviews: {ok: true, page, cached_at: null} from
// the service (a first page is also cached); with no answer, a cached first
// page as {ok: true, page, cached_at: its fetch time}, else the failed reply
// `network`. A 200 that is no reviews page is `server` (logged), another
// status the refusal it carries. A malformed game id is invalid_path
// "identifiant de jeu invalide". Takes no engine lock and sends no event.
Result<json::JsonValue> get_reviews(engine::Engine& engine, std::string_view game_id,
                                    std::optional<std::uint32_t> page);

}  // namespace korvendil::engine_community
