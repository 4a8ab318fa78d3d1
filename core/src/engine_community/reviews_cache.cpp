/*
 * Keeps first pages of reviews in one file, oldest first, so that position in the list stands for
 * age. A lookup loads the file under the mutex and searches its own copy after releasing it; an
 * update holds the mutex from load to write, so two updates at once cannot lose each other's page.
 * Bodies are stored as the text received and parsed again on use.
 */
#include "engine_community/reviews_cache.hpp"

#include <algorithm>
#include <mutex>

#include "engine_community/reviews_page.hpp"
#include "fsutil/atomic_write.hpp"

namespace korvendil::engine_community {

namespace {

json::JsonValue cache_json(const store::ReviewsPageCache& cache) {
    json::JsonValue::Array pages;
    for (const auto& page : cache.pages) {
        pages.push_back(json::make_json_object({{"game_id", json::make_json_string(page.game_id)},
                                                {"at", json::make_json_string(page.at)},
                                                {"body", json::make_json_string(page.body)}}));
    }
    return json::make_json_object({{"schema", json::json_uint(1)}, {"pages", json::JsonValue{std::move(pages)}}});
}

}  // namespace

std::filesystem::path reviews_cache_path(const engine::Engine& engine) {
    return engine.config.cache_dir / kReviewsCacheFile;
}

std::optional<store::CachedReviewPage> cached_first_page(engine::Engine& engine, std::string_view game_id) {
    store::ReviewsPageCache cache;
    {
        std::lock_guard guard(engine.reviews_cache);
        cache = store::load_reviews_cache(reviews_cache_path(engine), *engine.time.wall);
    }
    // Goes from newest to oldest. A body that no longer parses is passed over, so the caller may
    // parse the returned one without a check.
    for (auto page = cache.pages.rbegin(); page != cache.pages.rend(); ++page) {
        if (page->game_id == game_id && parse_reviews_page(page->body)) return std::move(*page);
    }
    return std::nullopt;
}

void remember_first_page(engine::Engine& engine, std::string_view game_id, std::string_view body) {
    std::lock_guard guard(engine.reviews_cache);
    auto path = reviews_cache_path(engine);
    auto cache = store::load_reviews_cache(path, *engine.time.wall);
    // Dropping the game's own page before the size check spares the others: 40 pages with this
    // game among them become 39, the loop below does not run and the append makes 40 again.
    std::erase_if(cache.pages, [&](const store::CachedReviewPage& page) { return page.game_id == game_id; });
    while (cache.pages.size() >= store::kMaxCachedReviewPages) cache.pages.erase(cache.pages.begin());
    cache.pages.push_back({std::string(game_id), engine.time.rfc3339_now(), std::string(body)});
    // A cache that cannot be written only costs the offline answer.
    (void)fsutil::write_json_atomic(path, cache_json(cache));
}

}  // namespace korvendil::engine_community
