/*
 * Fetches one page of reviews and decides when the cache may answer instead. Only a request that
 * got no response falls back to it, and only for page 1; a refusal status or an unreadable body is
 * reported as such. The reply's `cached_at` tells the two sources apart: null for a fresh page,
 * the stored time for a cached one.
 */
#include "engine_community/reviews_page_fetch.hpp"

#include <fmt/format.h>

#include "community/log_targets.hpp"
#include "community/service_reply.hpp"
#include "engine_community/reviews_cache.hpp"
#include "engine_community/reviews_page.hpp"
#include "errors/core_error.hpp"
#include "log/log.hpp"

namespace korvendil::engine_community {

namespace {

using community::ReplyCode;
using json::JsonValue;

JsonValue page_reply(JsonValue page, JsonValue cached_at) {
    return community::ok_reply({{"page", std::move(page)}, {"cached_at", std::move(cached_at)}});
}

JsonValue failed(ReplyCode code) { return community::failure_reply(community::refusal_of(code)); }

}  // namespace

std::uint32_t reviews_page_number(std::optional<std::uint32_t> page) {
    if (!page || *page == 0) return 1;
    return std::min(*page, kMaxReviewsPageNumber);
}

Result<json::JsonValue> get_reviews(engine::Engine& engine, std::string_view game_id,
                                    std::optional<std::uint32_t> page) {
    TRY(engine::check_game_id(game_id));
    std::uint32_t number = reviews_page_number(page);
    std::string address =
        fmt::format("{}/api/v1/community/games/{}/reviews?page={}", engine.config.base_url, game_id, number);

    auto response = engine.client->get(address, std::nullopt, kReviewsPageLimit);
    if (!response) {
        log::info(community::kCommunityLogTarget, "avis injoignables ({}) : {}", game_id,
                  errors::format_core_error(response.error()));
        if (number == 1) {
            // cached_first_page returns only a body that parse_reviews_page accepts, and the
            // parser is pure, so the dereference below has a value.
            if (auto cached = cached_first_page(engine, game_id))
                return page_reply(*parse_reviews_page(cached->body), json::make_json_string(cached->at));
        }
        return failed(ReplyCode::network);
    }
    if (response->status != 200)
        return community::failure_reply(community::parse_service_refusal(response->status, response->body));

    // A body that is not UTF-8 reads as no page at all.
    auto reviews_page = parse_reviews_page(response->body);
    if (!reviews_page) {
        log::warning(community::kCommunityLogTarget, "avis reçus invalides ({})", game_id);
        return failed(ReplyCode::server);
    }
    // Runs only after the body parsed, so an unreadable answer cannot displace a good cached page.
    // The raw body is stored, not the rebuilt page, since a later read parses it again.
    if (number == 1) remember_first_page(engine, game_id, response->body);
    return page_reply(std::move(*reviews_page), json::json_null());
}

}  // namespace korvendil::engine_community
