// The cache of community review pages (community-reviews.json in the cache
// folder), read when the page asks for a game's reviews.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "clock/clock.hpp"
#include "store/load_outcome.hpp"

namespace korvendil::store {

// Most pages kept; elements past them are not looked at.
inline constexpr std::size_t kMaxCachedReviewPages = 40;
// Largest page body kept, in bytes.
inline constexpr std::size_t kMaxReviewPageBodyBytes = 524288;

struct CachedReviewPage {
    std::string game_id;
    std::string at;    // timestamp text of the fetch
    std::string body;  // the page document's text

    friend bool operator==(const CachedReviewPage&, const CachedReviewPage&) = default;
};

struct ReviewsPageCache {
    std::vector<CachedReviewPage> pages;  // file order

    friend bool operator==(const ReviewsPageCache&, const ReviewsPageCache&) = default;
};

// Unreadable unless "pages" is an array. Of its first 40 elements, those with
// a valid game id, a valid timestamp and a body of at most 512 KiB are kept.
LoadOutcome<ReviewsPageCache> read_reviews_cache_file(const std::filesystem::path& path);

// The cache after the load rule: empty when neither the file nor its copy is
// usable (an unreadable one is set aside, with the clock's time in its name).
ReviewsPageCache load_reviews_cache(const std::filesystem::path& path, const clock::Clock& clock);

}  // namespace korvendil::store
