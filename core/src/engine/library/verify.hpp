// Whether an installed game is whole. `verify_game` proves every file against
// the game's install record; `refresh_broken_games` is the quick check of
// every installed game after a library move and at start-up. Broken games
// are offered a repair.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "engine/install/install_record.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine {

class Engine;

// Chunk size of the digests: each file is read 1 MiB at a time.
inline constexpr std::size_t kVerifyChunkSize = 1 << 20;

// A game of this many recorded bytes or more is hashed by a small pool, one
// worker per core up to kMaxVerifyWorkers; a smaller one on the calling thread.
inline constexpr std::uint64_t kParallelVerifyFrom = 8u << 20;
inline constexpr std::size_t kMaxVerifyWorkers = 8;

// True when every entry names a regular file under `install_dir` (links
// followed) of the recorded size whose SHA-256, in lower-case hex, equals the
// recorded digest exactly. Files the record does not list are not looked at.
// Each worker reads through its own 1 MiB buffer; the first damaged file
// found ends the proof.
bool installed_files_intact(const std::filesystem::path& install_dir, std::span<const InstalledFileEntry> files);

// Proves the game's files against its install record and marks it broken or
// intact; returns its view and sends it as "game-changed". Fails only on an
// invalid id (invalid_path) and a game not in the library (not_installed);
// a missing or unusable record means broken. Hashes without the engine lock.
Result<json::JsonValue> verify_game(Engine& engine, std::string_view game_id);

// Recomputes the set of broken games: those whose stored manifest does not
// read, is for another platform, or whose executable fails its checks inside
// the game folder. Checks without the engine lock.
void refresh_broken_games(Engine& engine);

}  // namespace korvendil::engine
