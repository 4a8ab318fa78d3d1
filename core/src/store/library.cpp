/*
 * Turns the library into library.json and back. `read_library_file` gives `library_from_json` as
 * the decoder; it builds entries with `game_from_json` and `security_from_json`, and one empty
 * result from either refuses the whole document. In the other direction `library_json` builds the
 * full document from the maps, and `write_library_file` hands it to the atomic writer. Required
 * members are checked strictly, while those that have a usable default are filled in when missing.
 */
#include "store/library.hpp"

#include "fsutil/atomic_write.hpp"
#include "fsutil/paths.hpp"
#include "ids/validators.hpp"
#include "store/state_file.hpp"

namespace korvendil::store {

namespace {

using json::JsonValue;

JsonValue path_text(const std::filesystem::path& path) { return json::make_json_string(fsutil::lossy_path_text(path)); }

// A game that was never launched gets a null "last_played_at", which `game_from_json` reads back
// as none because null is not a string.
JsonValue game_json(const InstalledGame& g) {
    return json::make_json_object({
        {"game_id", json::make_json_string(g.game_id)},
        {"release_id", json::make_json_string(g.release_id)},
        {"version", json::make_json_string(g.version)},
        {"revision", json::json_uint(g.revision)},
        {"install_dir", path_text(g.install_dir)},
        {"size_bytes", json::json_uint(g.size_bytes)},
        {"installed_at", json::make_json_string(g.installed_at)},
        {"last_played_at", g.last_played_at ? json::make_json_string(*g.last_played_at) : json::json_null()},
        {"manifest", json::make_json_string(g.manifest)},
        {"signature", json::make_json_string(g.signature)},
        {"key_id", json::make_json_string(g.key_id)},
        {"archive_sha256", json::make_json_string(g.archive_sha256)},
    });
}

// The id comes from the map key, since a `SecurityRecord` does not hold it.
JsonValue security_json(const std::string& game_id, const SecurityRecord& r) {
    JsonValue::Array revoked;
    revoked.reserve(r.revoked.size());
    for (std::uint64_t revision : r.revoked) revoked.push_back(json::json_uint(revision));
    return json::make_json_object({
        {"game_id", json::make_json_string(game_id)},
        {"max_revision", json::json_uint(r.max_revision)},
        {"max_revision_sha256", json::make_json_string(r.max_revision_sha256)},
        {"revoked", json::json_array(std::move(revoked))},
    });
}

// A member that must be a string; false when it is missing or of another type.
bool take_string(const JsonValue& element, std::string_view key, std::string& out) {
    auto text = json::get_json_str(element, key);
    if (!text) return false;
    out = std::string(*text);
    return true;
}

// The id must pass the validator, but the other texts are checked only for being strings, so an
// empty version is accepted here.
std::optional<InstalledGame> game_from_json(const JsonValue& element) {
    InstalledGame g;
    if (!take_string(element, "game_id", g.game_id) || !ids::is_valid_id(g.game_id)) return std::nullopt;
    std::string install_dir;
    if (!take_string(element, "release_id", g.release_id) || !take_string(element, "version", g.version) ||
        !take_string(element, "install_dir", install_dir) || !take_string(element, "installed_at", g.installed_at) ||
        !take_string(element, "manifest", g.manifest) || !take_string(element, "signature", g.signature) ||
        !take_string(element, "key_id", g.key_id))
        return std::nullopt;
    // A folder text holding a NUL byte names no folder the system could act on
    // (it would act on the shorter path): the element is malformed.
    auto folder = fsutil::path_from_json_text(install_dir);
    if (!folder) return std::nullopt;
    g.install_dir = std::move(*folder);
    // The revision has no fallback: the field's initial 0 would pass for a real, very old
    // revision.
    const auto revision = json::get_json_uint(element, "revision");
    if (!revision) return std::nullopt;
    g.revision = *revision;

    // These three may be missing or of another type; the entry then keeps size 0, no last launch
    // and an empty digest.
    if (const auto size = json::get_json_uint(element, "size_bytes")) g.size_bytes = *size;
    if (auto played = json::get_json_str(element, "last_played_at")) g.last_played_at = std::string(*played);
    if (auto digest = json::get_json_str(element, "archive_sha256")) g.archive_sha256 = std::string(*digest);
    return g;
}

// "max_revision" is required because a default of 0 would let `record_installed_game` accept any
// revision as the new highest one. The digest and the revoked list may be missing.
std::optional<std::pair<std::string, SecurityRecord>> security_from_json(const JsonValue& element) {
    auto game_id = json::get_json_str(element, "game_id");
    if (!game_id || !ids::is_valid_id(*game_id)) return std::nullopt;
    const auto max_revision = json::get_json_uint(element, "max_revision");
    if (!max_revision) return std::nullopt;
    SecurityRecord r;
    r.max_revision = *max_revision;
    if (auto digest = json::get_json_str(element, "max_revision_sha256")) r.max_revision_sha256 = std::string(*digest);
    // Elements that are not unsigned integers are skipped: [3, "4", 7] gives 3 and 7.
    if (const JsonValue* revoked = json::get_json_field(element, "revoked"); revoked && revoked->as_array()) {
        for (const JsonValue& revision : *revoked->as_array())
            if (const std::uint64_t* n = revision.as_uint()) r.revoked.push_back(*n);
    }
    return std::pair{std::string(*game_id), std::move(r)};
}

// All or nothing for games and security records: the file is later rewritten whole from memory, so
// an entry dropped here would vanish from disk at the next save. An empty result lets the load
// rule turn to the ".bak" copy instead.
std::optional<LibraryFile> library_from_json(const JsonValue& document) {
    const JsonValue* games = json::get_json_field(document, "games");
    if (!games || !games->as_array()) return std::nullopt;
    LibraryFile library;
    for (const JsonValue& element : *games->as_array()) {
        auto game = game_from_json(element);
        if (!game) return std::nullopt;
        // The key needs its own string, because the game moved into the map takes its `game_id`
        // along.
        std::string id = game->game_id;
        library.games.insert_or_assign(std::move(id), std::move(*game));
    }

    // Required even when there are no records: a document without it would load with every highest
    // revision forgotten.
    const JsonValue* security = json::get_json_field(document, "security");
    if (!security || !security->as_array()) return std::nullopt;
    for (const JsonValue& element : *security->as_array()) {
        auto record = security_from_json(element);
        if (!record) return std::nullopt;
        library.security.insert_or_assign(std::move(record->first), std::move(record->second));
    }

    // Roots are treated leniently: a missing list leaves none, and an element that is no string or
    // gives no path is dropped alone.
    if (const JsonValue* roots = json::get_json_field(document, "roots"); roots && roots->as_array()) {
        for (const JsonValue& root : *roots->as_array())
            if (const std::string* text = root.as_string())
                if (auto path = fsutil::path_from_json_text(*text)) library.roots.push_back(std::move(*path));
    }
    return library;
}

}  // namespace

// Walking the maps gives ids in byte order ("game10" before "game2"), so equal libraries give the
// same document whatever the order of installs. Roots keep their insertion order.
JsonValue library_json(const LibraryFile& library) {
    JsonValue::Array games;
    games.reserve(library.games.size());
    for (const auto& [id, game] : library.games) games.push_back(game_json(game));
    JsonValue::Array security;
    security.reserve(library.security.size());
    for (const auto& [id, record] : library.security) security.push_back(security_json(id, record));
    JsonValue::Array roots;
    roots.reserve(library.roots.size());
    for (const auto& root : library.roots) roots.push_back(path_text(root));
    return json::make_json_object({
        {"format", json::json_uint(1)},
        {"games", json::json_array(std::move(games))},
        {"security", json::json_array(std::move(security))},
        {"roots", json::json_array(std::move(roots))},
    });
}

LoadOutcome<LibraryFile> read_library_file(const std::filesystem::path& path) {
    return read_state_value<LibraryFile>(path, library_from_json);
}

// The whole file is replaced, so `library` must be the complete state and not just the changed
// entry.
Result<void> write_library_file(const std::filesystem::path& config_dir, const LibraryFile& library) {
    return fsutil::write_json_atomic(config_dir / kLibraryFileName, library_json(library));
}

std::filesystem::path installs_dir(const std::filesystem::path& config_dir) { return config_dir / "installs"; }

}  // namespace korvendil::store
