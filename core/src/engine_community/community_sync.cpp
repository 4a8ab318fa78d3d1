/*
 * Keeps the community document in the engine state in step with the service and with a cached copy
 * on disk. A pass sends the held tag, parses the body it gets, swaps the new document in, writes
 * the raw body to the cache and then tells the page. Start-up sends the cached body through the
 * same parser.
 */
#include "engine_community/community_sync.hpp"

#include <mutex>
#include <string>

#include "community/log_targets.hpp"
#include "engine/news/cached_document.hpp"
#include "engine/news/document_fetch.hpp"
#include "engine_community/community_document.hpp"
#include "engine_community/community_view.hpp"
#include "net/event_sink.hpp"

namespace korvendil::engine_community {

namespace {

constexpr engine::news::DocumentLogTexts kCommunityTexts{
    community::kCommunityLogTarget, "communauté injoignable : {}", "communauté : réponse {}",
    "communauté : document reçu invalide, dernier document valide conservé"};

}  // namespace

void sync_community(engine::Engine& engine) {
    // Taken before the engine lock; a thread that holds the engine lock must not call this, or the
    // two could deadlock.
    std::lock_guard pass(engine.community_pass);
    std::optional<std::string> etag;
    {
        // Only the tag is copied out, and the block frees the engine lock before the network
        // request.
        auto state = engine.lock();
        if (state->community_document) etag = state->community_document->etag;
    }
    auto response =
        engine::news::fetch_document(engine, kCommunityDocumentPath, etag, kCommunityDocumentLimit, kCommunityTexts);
    if (!response) return;
    auto document = parse_community_document(response->body);
    if (!document) {
        engine::news::log_invalid_document(kCommunityTexts);
        return;
    }
    // The tag comes from the response, not the body. It is set before the swap, so the state does
    // not pair the new document with the old tag.
    document->etag = response->etag;
    {
        auto state = engine.lock();
        state->community_document = std::move(*document);
    }
    // A copy that cannot be written only costs a full download at the next start.
    (void)engine::news::write_cached_document(engine.config.cache_dir / "community.json", response->etag,
                                              response->body);
    // community_view takes the engine lock itself, so the block above must have released it by
    // now.
    engine.emit(net::kEventCommunityUpdated, community_view(engine));
}

void load_cached_community(engine::Engine& engine) {
    auto copy = engine::news::read_cached_document(engine.config.cache_dir / "community.json");
    if (!copy) return;
    auto document = parse_community_document(copy->body);
    // A copy that does not parse leaves the state as it was; if no document is held, the next pass
    // asks without a tag.
    if (!document) return;
    document->etag = std::move(copy->etag);
    auto state = engine.lock();
    state->community_document = std::move(*document);
}

}  // namespace korvendil::engine_community
