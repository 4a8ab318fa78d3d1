// One page of a game's published reviews, as the service sends it and as the
// page receives it: every entry checked and rebuilt, every text cleaned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/json.hpp"

namespace korvendil::engine_community {

// Elements of the service's "reviews" looked at; later ones are ignored.
inline constexpr std::size_t kMaxReviewsPerPage = 50;
// Highest page number asked for or kept.
inline constexpr std::uint32_t kMaxReviewsPageNumber = 500;

// One published review, members in order: id, nickname (or null), rating (or
// null), body, language, experience (or null), published_at, reply (or null).
// None when the element is not an object or lacks a non-zero `id`, a `body`
// that cleans to at most 2200 characters, or a valid `published_at`; every
// other member that fails its rule is null or its default instead.
std::optional<json::JsonValue> parse_review_entry(const json::JsonValue& element);

// {reviews, total, page, pages}: the entries kept among the first 50
// elements of "reviews", in order; `total` the service's when it is at most
// 10^9, else the number kept; `page` 1 to 500, else 1; `pages` 1 to 100000,
// else 1, and never below `page`. None when the text is not JSON or has no
// "reviews" array. Pure.
std::optional<json::JsonValue> parse_reviews_page(std::string_view text);

}  // namespace korvendil::engine_community
