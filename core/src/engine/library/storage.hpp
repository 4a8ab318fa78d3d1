// The storage panel's figures: where the library is, the free space of its
// volume, and what the games, the partial downloads and the cache take; and
// the clearing of the cache of documents and images.
#pragma once

#include "json/json.hpp"

namespace korvendil::engine {

class Engine;

// {library_dir, free_bytes, games_bytes, downloads_bytes, cache_bytes}: the
// library root, the free space on its volume (its nearest existing parent's
// when it does not exist yet; 0 when unknown), the bytes of the regular files
// under root/Games (in the store edition, the shipped games' sizes), under
// root/Downloads and under the cache folder. Missing folders count 0. The
// sizes are measured without the engine lock. Never fails.
json::JsonValue storage_info(Engine& engine);

// Empties the cache folder of images and cached documents (catalog.json,
// news.json, community.json, community-reviews.json, each with its ".bak"
// copy; the reviews file under the reviews-cache mutex), forgets the entity tags
// of the catalogue, the news and the community document (keeping the
// documents) and the creators' pages, asks the catalogue thread to sync at
// once, and returns the fresh figures. File-system failures are ignored.
json::JsonValue clear_cache(Engine& engine);

}  // namespace korvendil::engine
