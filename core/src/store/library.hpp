// library.json in the config folder: every installed game, the highest
// revision ever installed per game (which refuses rollbacks), and every
// library root that has held games. The engine keeps it in memory as a
// `LibraryFile` and rewrites the whole file after each change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "errors/result.hpp"
#include "json/json.hpp"
#include "store/load_outcome.hpp"

namespace korvendil::store {

struct InstalledGame {
    std::string game_id;
    std::string release_id;
    std::string version;
    std::uint64_t revision = 0;
    std::filesystem::path install_dir;
    std::uint64_t size_bytes = 0;               // sum of the extracted files' sizes
    std::string installed_at;                   // timestamp text
    std::optional<std::string> last_played_at;  // none until the first launch
    std::string manifest;                       // exactly the signed text
    std::string signature;                      // Base64
    std::string key_id;
    std::string archive_sha256;                 // lower-case hex, empty when not recorded

    friend bool operator==(const InstalledGame&, const InstalledGame&) = default;
};

struct SecurityRecord {
    std::uint64_t max_revision = 0;
    std::string max_revision_sha256;     // archive digest installed with max_revision
    std::vector<std::uint64_t> revoked;  // stored order

    friend bool operator==(const SecurityRecord&, const SecurityRecord&) = default;
};

struct LibraryFile {
    std::vector<std::filesystem::path> roots;
    std::map<std::string, InstalledGame> games;      // by game id, byte order
    std::map<std::string, SecurityRecord> security;  // by game id; never removed

    friend bool operator==(const LibraryFile&, const LibraryFile&) = default;
};

// The file's name in the config folder.
inline constexpr const char* kLibraryFileName = "library.json";

// {"format": 1, "games": [...], "security": [...], "roots": [...]}, games and
// records in game-id order with their members in a fixed order; paths as
// text, bytes that are not UTF-8 replaced by U+FFFD. Never fails.
json::JsonValue library_json(const LibraryFile& library);

// Unreadable unless "games" and "security" are arrays whose every element is
// complete (a valid game id, the required texts, an unsigned revision); the
// later of two elements for one game wins. "roots" is optional.
LoadOutcome<LibraryFile> read_library_file(const std::filesystem::path& path);

// Writes `library_json` to library.json in `config_dir` (with its ".bak" copy).
Result<void> write_library_file(const std::filesystem::path& config_dir, const LibraryFile& library);

// "installs" in the config folder: the install record of each game, by game id.
std::filesystem::path installs_dir(const std::filesystem::path& config_dir);

}  // namespace korvendil::store
