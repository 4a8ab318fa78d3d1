// The first pages of recently seen games' reviews, kept in
// community-reviews.json in the cache folder for answering without the
// service. The cache lives only in its file; every use loads it, and each
// change loads, edits and writes it under the engine's reviews-cache mutex.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "store/reviews_cache.hpp"

namespace korvendil::engine_community {

inline constexpr std::string_view kReviewsCacheFile = "community-reviews.json";

std::filesystem::path reviews_cache_path(const engine::Engine& engine);

// The latest cached first page of the game whose body still reads as a
// reviews page; none when there is none (or the file is unusable).
std::optional<store::CachedReviewPage> cached_first_page(engine::Engine& engine, std::string_view game_id);

// Puts the game's first page, fetched now, at the end of the cache: its
// older copy goes, and the oldest page goes when 40 are kept. The file is
// written whole ({schema: 1, pages}); a failed write is ignored.
void remember_first_page(engine::Engine& engine, std::string_view game_id, std::string_view body);

}  // namespace korvendil::engine_community
