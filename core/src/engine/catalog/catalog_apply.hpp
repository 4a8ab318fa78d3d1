// Making a catalogue document the one in use: parse it, fit it to the shipped
// games of the store edition, merge its revoked revisions into the library's
// anti-rollback records, and keep the catalogue entry of every installed game
// (installed-meta/<game_id>.json in the cache folder) so that a game the
// service drops stays shown while it is installed.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/bundle_state.hpp"
#include "engine/catalog.hpp"
#include "json/json.hpp"

namespace korvendil::engine {

class Engine;

// Where the catalogue in use came from.
inline constexpr std::string_view kCatalogFromServer = "server";
inline constexpr std::string_view kCatalogFromCache = "cache";
inline constexpr std::string_view kCatalogFromBundle = "bundle";

// cache_dir/"installed-meta"/"<game_id>.json": the last catalogue entry of an
// installed game, compact JSON without a trailing newline.
std::filesystem::path installed_meta_path(const std::filesystem::path& cache_dir, std::string_view game_id);

// Parses `body` (UTF-8 text) and, when it is accepted, replaces the catalogue
// in use, its entity tag, source, game count and generation time, merges the
// revoked revisions into the library (library.json is rewritten only when a
// revision was added) and refreshes the installed games' installed-meta
// files. Returns false, changing nothing, when the document is refused. File
// failures are ignored: the catalogue is applied all the same. Everything but
// the swap and the merge runs outside the engine lock, and the catalogue
// replaced is freed after the lock is released.
bool apply_catalog(Engine& engine, std::string_view body, std::optional<std::string> etag, std::string_view source);

// True when one of the store edition's accepted shipped games has this id.
bool is_shipped_game(std::span<const BundleGame> shipped, std::string_view game_id);

// Store edition: every listed game's "release" becomes its shipped version
// (or null when it is not shipped), categories no listed game uses are
// removed, and a featured game that is not shipped is dropped; as the
// document is read. `shipped` must outlive the parse.
CatalogShaping bundle_fit(std::span<const BundleGame> shipped);

}  // namespace korvendil::engine
