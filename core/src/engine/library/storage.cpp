#include "engine/library/storage.hpp"

#include <mutex>
#include <system_error>

#include "engine/engine.hpp"
#include "engine/layout.hpp"
#include "engine/library/library_move_copy.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/remove.hpp"
#include "fsutil/volume.hpp"
#include "store/load_rule.hpp"

namespace korvendil::engine {

namespace {

std::uint64_t shipped_games_bytes(const BundleState& bundle) {
    std::uint64_t total = 0;
    for (const auto& shipped : bundle.games) total += shipped.game.size_bytes;
    return total;
}

// The document and the ".bak" copy its atomic write keeps beside it, which
// its reader would otherwise fall back on.
void remove_cached_document(const std::filesystem::path& cache_dir, const char* name) {
    const auto path = cache_dir / name;
    fsutil::remove_file_quietly(path);
    fsutil::remove_file_quietly(store::backup_path_of(path));
}

}  // namespace

json::JsonValue storage_info(Engine& engine) {
    const auto root = library_root_locked(engine);
    const std::uint64_t games = engine.bundle ? shipped_games_bytes(*engine.bundle) : dir_size(games_dir(root));
    return json::make_json_object({
        {"library_dir", json::make_json_string(fsutil::lossy_path_text(root))},
        {"free_bytes", json::json_uint(fsutil::volume_free_bytes(root).value_or(0))},
        {"games_bytes", json::json_uint(games)},
        {"downloads_bytes", json::json_uint(dir_size(downloads_dir(root)))},
        {"cache_bytes", json::json_uint(dir_size(engine.config.cache_dir))},
    });
}

json::JsonValue clear_cache(Engine& engine) {
    const auto& cache = engine.config.cache_dir;
    const auto images = cache / "images";
    (void)fsutil::remove_tree(images);
    std::error_code ec;
    std::filesystem::create_directories(images, ec);

    // The catalogue's copy, its entity tag, and an older copy's ".bak".
    remove_cached_document(cache, "catalog-etag.json");
    remove_cached_document(cache, "catalog.json");
    remove_cached_document(cache, "catalog.json.bak");
    remove_cached_document(cache, "news.json");
    {
        auto state = engine.lock();
        state->catalog_etag.reset();
        if (state->news) state->news->etag.reset();
    }
    remove_cached_document(cache, "community.json");
    {
        // A reviews fetch loads, edits and writes the file under this mutex:
        // one running now writes before the clearing, never after it.
        std::lock_guard reviews(engine.reviews_cache);
        remove_cached_document(cache, "community-reviews.json");
    }
    {
        auto state = engine.lock();
        if (state->community_document) state->community_document->etag.reset();
        state->creators.clear();
    }
    request_catalog_sync(engine);
    return storage_info(engine);
}

}  // namespace korvendil::engine
