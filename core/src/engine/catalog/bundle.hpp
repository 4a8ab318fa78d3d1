// The store edition's bundle folder: games shipped ready-installed with the
// launcher. Start-up reads its index (bundle.json), proves every listed game
// against its signed release manifest and the files it lists, and registers
// the accepted games in the library. The Linux shell never names a bundle
// folder; `BundleState` (engine/bundle_state.hpp) is what the engine keeps.
#pragma once

#include <filesystem>
#include <string_view>

#include "engine/bundle_state.hpp"
#include "errors/result.hpp"
#include "manifest/keyring.hpp"
#include "store/library.hpp"

namespace korvendil::engine {

// The refusal of a whole index that does not read or is not schema 1.
inline constexpr std::string_view kBundleIndexUnreadable = "index des jeux du paquet illisible";

// A relative path of a shipped game's file list: not empty; every
// '/'-separated segment non-empty, neither "." nor "..", without '\\', ':' or
// NUL, and not ending in a space or a dot.
bool check_relative_path(std::string_view path);

// A manifest_invalid error with one of the fixed refusal messages.
CoreError manifest_field_error(std::string_view message);

// The index of the bundle folder, every game proved in index order: the
// accepted games (with their library entry and install record), the refused
// ones with their reason, and the folder's catalog.json text when it reads.
// Logs a warning per refusal. Never fails.
BundleState read_bundle_folder(const std::filesystem::path& folder, const manifest::Keyring& keyring);

// Registers the accepted games: each keeps the last_played_at of the game it
// replaces, its install record is written to installs/<game_id>.json (a
// failure is logged), and it takes the place of any earlier entry; then
// library.json is written (a failure is ignored) and the count is logged.
// Entries of games the index does not list stay as they are.
void register_bundle_games(BundleState& bundle, const std::filesystem::path& config_dir, store::LibraryFile& library);

}  // namespace korvendil::engine
