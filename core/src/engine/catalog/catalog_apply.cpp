#include "engine/catalog/catalog_apply.hpp"

#include <malloc.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/engine.hpp"
#include "fsutil/atomic_write.hpp"
#include "store/library.hpp"
#include "store/state_file.hpp"

namespace korvendil::engine {

namespace {

using json::JsonValue;

JsonValue* member(JsonValue& value, std::string_view key) {
    return const_cast<JsonValue*>(json::get_json_field(value, key));
}

const store::InstalledGame* shipped_game(std::span<const BundleGame> shipped, std::string_view game_id) {
    auto found = std::find_if(shipped.begin(), shipped.end(),
                              [&](const BundleGame& game) { return game.game.game_id == game_id; });
    return found == shipped.end() ? nullptr : &found->game;
}

// The release object of a shipped game: its installed version, with the
// catalogue's publication date and notes only when the catalogue offers
// that very revision.
JsonValue shipped_release(const store::InstalledGame& installed, const JsonValue* offered) {
    JsonValue published_at = json::make_json_string("");
    JsonValue notes = json::json_null();
    if (offered && !offered->is_null() && json::get_json_uint(*offered, "revision") == installed.revision) {
        if (auto text = json::get_json_str(*offered, "published_at")) published_at = json::make_json_string(*text);
        if (const JsonValue* given = json::get_json_field(*offered, "notes")) notes = *given;
    }
    return json::make_json_object({
        {"id", json::make_json_string(installed.release_id)},
        {"version", json::make_json_string(installed.version)},
        {"revision", json::json_uint(installed.revision)},
        {"size", json::json_uint(0)},
        {"unpacked_size", json::json_uint(installed.size_bytes)},
        {"published_at", std::move(published_at)},
        {"notes", std::move(notes)},
    });
}

// The catalogue's revoked revisions in game-id byte order, the order of the
// library's security records: sorted before the lock, merged under it in one
// walk along the records.
using RevokedEntry = const std::pair<const std::string, std::vector<std::uint64_t>>*;

std::vector<RevokedEntry> sorted_revoked(const Catalog& catalog) {
    std::vector<RevokedEntry> entries;
    entries.reserve(catalog.revoked.size());
    for (const auto& entry : catalog.revoked) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](RevokedEntry a, RevokedEntry b) { return a->first < b->first; });
    return entries;
}

// Appends to each game's security record the catalogue's revoked revisions it
// does not hold yet; true when one was added. Every listed game gets a record.
bool merge_revoked(store::LibraryFile& library, const std::vector<RevokedEntry>& revoked) {
    bool appended = false;
    auto next = library.security.begin();
    for (RevokedEntry entry : revoked) {
        // The hint is the record after the last one: found or placed at once.
        auto at = library.security.try_emplace(next, entry->first);
        next = std::next(at);
        auto& record = at->second;
        for (std::uint64_t revision : entry->second) {
            if (std::find(record.revoked.begin(), record.revoked.end(), revision) != record.revoked.end()) continue;
            record.revoked.push_back(revision);
            appended = true;
        }
    }
    return appended;
}

// An installed game the catalogue no longer lists, from its installed-meta
// file: no release and no categories. None when the file is missing or unusable.
std::optional<JsonValue> game_left_out(const std::filesystem::path& path) {
    auto entry = store::read_state_json(path);
    if (!entry || !entry->as_object()) return std::nullopt;
    if (JsonValue* release = member(*entry, "release")) *release = json::json_null();
    if (JsonValue* categories = member(*entry, "categories")) *categories = json::json_array();
    return std::move(*entry);
}

// Rewrites a file only when its bytes change: a catalogue applied at every
// start would otherwise flush every installed game's entry to disk each time.
void write_if_changed(const std::filesystem::path& path, std::string_view text) {
    auto current = store::read_state_bytes(path);
    if (current && *current == text) return;
    (void)fsutil::write_file_atomic(path, text);
}

// The installed games the catalogue no longer lists, back from their
// installed-meta files, in game-id order.
JsonValue::Array games_left_out(const Catalog& listed, const std::set<std::string>& installed,
                                const std::filesystem::path& cache_dir) {
    JsonValue::Array added;
    for (const auto& game_id : installed) {
        // Every listed game, and only those, has its entry in the revoked table.
        if (listed.revoked.contains(game_id)) continue;
        if (auto entry = game_left_out(installed_meta_path(cache_dir, game_id))) added.push_back(std::move(*entry));
    }
    return added;
}

// Writes the listed installed games' entries to their installed-meta files.
// Runs outside the lock, on the installed games as they were when it was taken.
void keep_installed_entries(const Catalog& catalog, const std::set<std::string>& installed,
                            const std::filesystem::path& cache_dir) {
    if (installed.empty()) return;
    for (std::size_t i = 0; i < catalog.game_ids.size(); ++i) {
        if (installed.contains(catalog.game_ids[i]))
            write_if_changed(installed_meta_path(cache_dir, catalog.game_ids[i]), catalog_game_text(catalog, i));
    }
}

}  // namespace

std::filesystem::path installed_meta_path(const std::filesystem::path& cache_dir, std::string_view game_id) {
    return cache_dir / "installed-meta" / (std::string(game_id) + ".json");
}

bool is_shipped_game(std::span<const BundleGame> shipped, std::string_view game_id) {
    return shipped_game(shipped, game_id) != nullptr;
}

CatalogShaping bundle_fit(std::span<const BundleGame> shipped) {
    auto used_categories = std::make_shared<std::set<std::uint64_t>>();
    CatalogShaping shaping;
    shaping.game = [shipped, used_categories](JsonValue& game) {
        if (const JsonValue* categories = json::get_json_field(game, "categories"); categories && categories->as_array())
            for (const JsonValue& id : *categories->as_array())
                if (auto* n = id.as_uint()) used_categories->insert(*n);
        JsonValue* release = member(game, "release");
        if (!release) return;
        auto id = json::get_json_str(game, "id");
        const store::InstalledGame* installed = id ? shipped_game(shipped, *id) : nullptr;
        *release = installed ? shipped_release(*installed, release) : json::json_null();
    };
    shaping.members = [shipped, used_categories](JsonValue::Object& members) {
        for (json::JsonMember& entry : members) {
            if (entry.key == "categories" && entry.value.as_array()) {
                std::erase_if(*entry.value.as_array(), [&](const JsonValue& category) {
                    auto id = json::get_json_uint(category, "id");
                    return !id || !used_categories->contains(*id);
                });
            } else if (entry.key == "featured_game_id" && entry.value.as_string()) {
                if (!is_shipped_game(shipped, *entry.value.as_string())) entry.value = json::json_null();
            }
        }
    };
    return shaping;
}

bool apply_catalog(Engine& engine, std::string_view body, std::optional<std::string> etag, std::string_view source) {
    std::set<std::string> installed;
    {
        auto state = engine.lock();
        for (const auto& entry : state->library.games) installed.insert(entry.first);
    }
    CatalogShaping shaping;
    if (engine.bundle) shaping = bundle_fit(engine.bundle->games);
    const auto& cache_dir = engine.config.cache_dir;
    if (!installed.empty())
        shaping.added_games = [&](const Catalog& listed) { return games_left_out(listed, installed, cache_dir); };
    auto parsed = parse_catalog(body, catalog_url_check(engine.config), engine.config.asset_url, shaping);
    if (!parsed) return false;
    Catalog catalog = std::move(*parsed);
    std::optional<std::string> generated_at;
    if (!catalog.generated_at.empty()) generated_at = catalog.generated_at;

    // A folder that cannot be made shows as failed writes below, which are ignored.
    (void)fsutil::create_private_folders(cache_dir / "installed-meta");
    keep_installed_entries(catalog, installed, cache_dir);
    const std::size_t listed = catalog.game_ids.size();
    auto replacement = std::make_shared<const Catalog>(std::move(catalog));
    const auto revoked = sorted_revoked(*replacement);

    // The catalogue replaced is freed after the lock is released: freeing
    // thousands of games must not hold every command.
    std::shared_ptr<const Catalog> replaced;
    {
        auto state = engine.lock();
        const bool revoked_added = merge_revoked(state->library, revoked);
        state->catalog_games = listed;
        replaced = std::exchange(state->catalog, std::move(replacement));
        state->catalog_etag = std::move(etag);
        state->catalog_source = std::string(source);
        state->catalog_generated_at = std::move(generated_at);
        // The records in memory stay merged even when the file cannot be written.
        if (revoked_added) (void)store::write_library_file(engine.config.config_dir, state->library);
    }
    if (replaced && replaced.use_count() == 1) {
        replaced.reset();
        // The allocator would otherwise sort the hundreds of thousands of
        // blocks just freed at the next large request, which may come under
        // the lock (the views of "catalog-updated"): it is done here instead,
        // and the memory goes back to the system.
        (void)::malloc_trim(0);
    }
    return true;
}

}  // namespace korvendil::engine
