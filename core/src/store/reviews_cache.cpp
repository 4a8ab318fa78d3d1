/*
 * Reads the cached review pages, keeping the usable ones and dropping the rest one by one.
 * `load_reviews_cache` runs `read_reviews_cache_file` under the load rule, so callers get a cache,
 * perhaps empty, and no error.
 */
#include "store/reviews_cache.hpp"

#include <algorithm>

#include "ids/validators.hpp"
#include "store/load_rule.hpp"
#include "store/state_file.hpp"

namespace korvendil::store {

namespace {

using json::JsonValue;

// The body is kept as text and not parsed here; its size is checked before the copy is made, and
// exactly `kMaxReviewPageBodyBytes` is still accepted.
std::optional<CachedReviewPage> page_from_json(const JsonValue& element) {
    auto game_id = json::get_json_str(element, "game_id");
    auto at = json::get_json_str(element, "at");
    auto body = json::get_json_str(element, "body");
    if (!game_id || !at || !body) return std::nullopt;
    if (!ids::is_valid_id(*game_id) || !ids::is_valid_utc_timestamp(*at) || body->size() > kMaxReviewPageBodyBytes)
        return std::nullopt;
    return CachedReviewPage{std::string(*game_id), std::string(*at), std::string(*body)};
}

std::optional<ReviewsPageCache> reviews_cache_from_json(const JsonValue& document) {
    const JsonValue* pages = json::get_json_field(document, "pages");
    if (!pages || !pages->as_array()) return std::nullopt;
    const auto& elements = *pages->as_array();
    ReviewsPageCache cache;
    // The cap counts elements examined, not pages kept: of 50 elements with 5 bad ones among the
    // first 40, 35 pages remain.
    std::size_t looked_at = std::min(elements.size(), kMaxCachedReviewPages);
    for (std::size_t i = 0; i < looked_at; ++i) {
        if (auto page = page_from_json(elements[i])) cache.pages.push_back(std::move(*page));
    }
    return cache;
}

}  // namespace

LoadOutcome<ReviewsPageCache> read_reviews_cache_file(const std::filesystem::path& path) {
    return read_state_value<ReviewsPageCache>(path, reviews_cache_from_json);
}

ReviewsPageCache load_reviews_cache(const std::filesystem::path& path, const clock::Clock& clock) {
    return load_state_file(path, read_reviews_cache_file, ReviewsPageCache{}, clock);
}

}  // namespace korvendil::store
