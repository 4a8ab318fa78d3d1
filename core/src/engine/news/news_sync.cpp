/*
 * Fetches, installs and restores the news feed. sync_news reads the held tag, fetches without the
 * engine lock, hands the body to apply_news_feed, then writes the cached copy and tells the page.
 * load_cached_news sends the stored copy through the same checks, and its tag then serves the next
 * fetch.
 */
#include "engine/news/news_sync.hpp"

#include <mutex>

#include "engine/news/document_fetch.hpp"
#include "engine/news/news_feed.hpp"
#include "engine/news/news_view.hpp"
#include "net/event_sink.hpp"

namespace korvendil::engine::news {

namespace {

constexpr DocumentLogTexts kNewsTexts{"korvendil_core::engine", "actualités injoignables : {}",
                                      "actualités : réponse {}",
                                      "actualités reçues invalides : dernier flux valide conservé"};

}  // namespace

void sync_news(Engine& engine) {
    // Taken before the engine lock and, unlike it, held across the network wait.
    std::lock_guard pass(engine.news_pass);
    std::optional<std::string> etag;
    {
        auto state = engine.lock();
        if (state->news) etag = state->news->etag;
    }
    auto response = fetch_document(engine, kNewsPath, etag, kNewsBodyLimit, kNewsTexts);
    if (!response) return;
    // The tag is copied, not moved, because the cached copy needs it below.
    if (!apply_news_feed(engine, response->body, response->etag)) {
        log_invalid_document(kNewsTexts);
        return;
    }
    // A copy that cannot be written only costs a full download at the next start.
    (void)write_cached_document(engine.config.cache_dir / "news.json", response->etag, response->body);
    // news_view locks the engine itself, so the engine lock must be free here.
    engine.emit(net::kEventNewsUpdated, news_view(engine));
}

void load_cached_news(Engine& engine) {
    auto copy = read_cached_document(engine.config.cache_dir / "news.json");
    if (copy) apply_news_feed(engine, copy->body, std::move(copy->etag));
}

std::optional<std::string> find_news_image(const EngineState& state, std::string_view name) {
    if (!state.news) return std::nullopt;
    auto found = state.news->images.find(std::string(name));
    if (found == state.news->images.end()) return std::nullopt;
    return found->second;
}

}  // namespace korvendil::engine::news
