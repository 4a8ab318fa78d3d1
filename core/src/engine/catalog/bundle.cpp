/*
 * Turns the index of a bundle folder into library entries in two stages. Reading checks each
 * listed game on its own and sorts it into accepted or rejected, so one bad element does not stop
 * the rest. Registering then merges the accepted games into the library and writes their install
 * records. It relies on the first stage's checks and repeats none of them, so reading must come
 * first.
 */
#include "engine/catalog/bundle.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/layout.hpp"
#include "fsutil/atomic_write.hpp"
#include "ids/validators.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "manifest/signature.hpp"
#include "platform/linux/game_executable.hpp"
#include "platform/linux/platforms.hpp"
#include "store/state_file.hpp"
#include "text/utf8.hpp"

namespace korvendil::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "korvendil_core::engine";

// The empty test comes first because back() on an empty view is undefined. Windows drops a
// trailing space or dot from a file name, so such a segment could name a different file there.
bool ends_with_space_or_dot(std::string_view segment) {
    return !segment.empty() && (segment.back() == ' ' || segment.back() == '.');
}

// 64 hex digits are the 32 bytes of a SHA-256 digest; upper and lower case are both accepted.
bool is_hex_digest(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// [path, size, sha256, …]: further elements are ignored.
bool is_file_entry(const json::JsonValue& entry) {
    const auto* items = entry.as_array();
    if (!items || items->size() < 3) return false;
    const auto* path = (*items)[0].as_string();
    const auto* digest = (*items)[2].as_string();
    // as_uint() gives a pointer, so this tests that the size is an unsigned number, and a size of
    // 0 passes.
    return path && check_relative_path(*path) && (*items)[1].as_uint() && digest && is_hex_digest(*digest);
}

// The files add up to the manifest's count and unpacked size.
bool files_match_manifest(const json::JsonValue::Array& files, const manifest::Manifest& manifest) {
    // Every entry must have passed is_file_entry already, as the loop dereferences the array and
    // its size unchecked. With sizes 10 and 20, the manifest must say 2 files and 30 bytes.
    if (files.size() != manifest.file_count) return false;
    std::uint64_t total = 0;
    for (const auto& entry : files) {
        const std::uint64_t size = *(*entry.as_array())[1].as_uint();
        // A sum past 64 bits is refused; wrapped round, it could equal the unpacked size by
        // accident.
        if (__builtin_add_overflow(total, size, &total)) return false;
    }
    return total == manifest.unpacked_size;
}

// What a game that passed every check carries on to bundle_game. The manifest is kept both parsed
// and as text, since the signature was verified over the text.
struct ProvedGame {
    std::string game_id;
    manifest::Manifest manifest;
    std::string manifest_text;
    std::string signature;
    std::string key_id;
    json::JsonValue files;
};

// The checks of one index element, in order; the first refusal is the result.
Result<ProvedGame> prove_game(const json::JsonValue& element, const fs::path& folder, const manifest::Keyring& keyring,
                              const std::vector<BundleGame>& accepted) {
    const auto game_id = json::get_json_str(element, "game_id");
    // The id is validated before it is joined to the folder path further down.
    if (!game_id || !ids::is_valid_id(*game_id)) return std::unexpected(manifest_field_error("identifiant de jeu invalide"));
    const auto manifest_text = json::get_json_str(element, "manifest");
    if (!manifest_text) return std::unexpected(manifest_field_error("manifeste absent"));
    const auto signature = json::get_json_str(element, "signature");
    if (!signature) return std::unexpected(manifest_field_error("signature absente"));
    const auto key_id = json::get_json_str(element, "key_id");
    if (!key_id) return std::unexpected(manifest_field_error("clé absente"));
    // The manifest used from here on is the one the verification returns, so no field of it is
    // read before the signature has been accepted.
    auto manifest = TRY(manifest::verify_release_signature(*manifest_text, *signature, *key_id, keyring));
    // A valid signature only vouches for the manifest's own game, so the index's unsigned id has
    // to agree with it.
    if (manifest.game_id != *game_id) {
        return std::unexpected(manifest_field_error("le manifeste signé appartient à un autre jeu"));
    }
    TRY(platform::linux_::check_package_platform(manifest));
    TRY(platform::linux_::validate_game_executable(folder / std::string(*game_id), manifest.platform,
                                                   manifest.executable));
    const auto* files = json::get_json_field(element, "files");
    if (!files || !files->as_array()) return std::unexpected(manifest_field_error("liste des fichiers absente"));
    if (!std::ranges::all_of(*files->as_array(), is_file_entry)) {
        return std::unexpected(manifest_field_error("entrée de fichier mal formée"));
    }
    // Runs after the shape check on all entries, which it depends on.
    if (!files_match_manifest(*files->as_array(), manifest)) {
        return std::unexpected(manifest_field_error("fichiers du paquet différents du manifeste signé"));
    }
    // Only accepted games count as duplicates. If the first of two elements with the same id was
    // refused, the second can still be accepted; if the first was accepted, the second is refused
    // and the first stays.
    if (std::ranges::any_of(accepted, [&](const BundleGame& game) { return game.game.game_id == *game_id; })) {
        return std::unexpected(manifest_field_error("jeu en double dans l'index"));
    }
    return ProvedGame{std::string(*game_id), std::move(manifest), std::string(*manifest_text), std::string(*signature),
                      std::string(*key_id), *files};
}

// The install directory is the game's folder inside the bundle, so nothing is copied elsewhere.
// The installation time is the index's generation time, empty when the index gives none, and the
// last played time stays unset until registration.
BundleGame bundle_game(ProvedGame proved, const fs::path& folder, const std::string& generated_at) {
    store::InstalledGame game{
        .game_id = proved.game_id,
        .release_id = proved.manifest.release_id,
        .version = proved.manifest.version,
        .revision = proved.manifest.revision,
        .install_dir = folder / proved.game_id,
        .size_bytes = proved.manifest.unpacked_size,
        .installed_at = generated_at,
        .last_played_at = std::nullopt,
        .manifest = std::move(proved.manifest_text),
        .signature = std::move(proved.signature),
        .key_id = std::move(proved.key_id),
        .archive_sha256 = proved.manifest.archive.sha256,
    };
    // The release id is still readable here because only the text fields were moved out of the
    // proved game, not its parsed manifest.
    return BundleGame{std::move(game), proved.manifest.release_id, std::move(proved.files)};
}

std::optional<std::string> read_text(const fs::path& path) {
    auto bytes = store::read_state_bytes(path);
    // The position of the first invalid byte equals the size when there is none, so any other
    // value means the text is not UTF-8.
    if (!bytes || text::first_invalid_utf8(*bytes) != bytes->size()) return std::nullopt;
    return std::move(*bytes);
}

void read_index(BundleState& bundle, const manifest::Keyring& keyring) {
    auto bytes = store::read_state_bytes(bundle.folder / "bundle.json");
    // An index that cannot be read as bytes leaves both lists empty and records no refusal, unlike
    // one that is read but does not parse.
    if (!bytes) return;
    auto index = json::parse_json_bytes(*bytes);
    const auto* schema = index ? json::get_json_field(*index, "schema") : nullptr;
    if (!schema || !schema->as_uint() || *schema->as_uint() != 1) {
        // The "*" stands in place of a game id because the refusal concerns the whole index.
        bundle.rejected.push_back({"*", std::string(kBundleIndexUnreadable)});
        return;
    }
    const std::string generated_at = json::copy_json_str(*index, "generated_at").value_or("");
    const auto* games = json::get_json_field(*index, "games");
    if (!games || !games->as_array()) return;
    for (const auto& element : *games->as_array()) {
        // The games accepted so far are passed in, which is how a repeated id is noticed.
        auto proved = prove_game(element, bundle.folder, keyring, bundle.games);
        if (proved) {
            bundle.games.push_back(bundle_game(std::move(*proved), bundle.folder, generated_at));
        } else {
            // An element without a text id is listed under "?".
            bundle.rejected.push_back(
                {json::copy_json_str(element, "game_id").value_or("?"), std::move(proved.error().message)});
        }
    }
}

}  // namespace

// Walks the path one segment at a time. For "data/a.txt" the slash at 4 gives "data", the next
// start is 5, and the rest, "a.txt", is the last segment. A leading, doubled or trailing slash
// yields an empty segment and is refused.
bool check_relative_path(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        const std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // The explicit length 3 keeps the NUL in the searched set; built from the literal alone,
        // the view would end before it.
        if (segment.empty() || segment == "." || segment == ".." || ends_with_space_or_dot(segment) ||
            segment.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
            return false;
        }
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

CoreError manifest_field_error(std::string_view message) {
    return errors::make_core_error(ErrorKind::manifest_invalid, message);
}

BundleState read_bundle_folder(const fs::path& folder, const manifest::Keyring& keyring) {
    // The catalogue text is read independently of the index, so it is available even when every
    // game is refused.
    BundleState bundle{.folder = folder, .games = {}, .catalog_text = read_text(folder / "catalog.json"), .rejected = {}};
    read_index(bundle, keyring);
    for (const auto& rejection : bundle.rejected) {
        log::warning(kLogTarget, "jeu du paquet écarté : {} ({})", rejection.game_id, rejection.reason);
    }
    return bundle;
}

void register_bundle_games(BundleState& bundle, const fs::path& config_dir, store::LibraryFile& library) {
    for (auto& shipped : bundle.games) {
        auto& game = shipped.game;
        // The lookup has to precede the insert_or_assign below, which overwrites the earlier entry
        // and its last played time. The loop works by reference, so the bundle's own copy receives
        // that time as well.
        if (auto earlier = library.games.find(game.game_id);
            earlier != library.games.end() && earlier->second.last_played_at) {
            game.last_played_at = earlier->second.last_played_at;
        }
        const auto record = json::make_json_object(
            {{"release_id", json::make_json_string(shipped.release_id)}, {"files", shipped.files}});
        // A failed write does not stop the registration: the game still enters the library,
        // without a fresh record on disk.
        if (auto written = fsutil::write_json_atomic(install_record_path(config_dir, game.game_id), record); !written) {
            log::warning(kLogTarget, "index des fichiers de {} non enregistré : {}", game.game_id, written.error().message);
        }
        library.games.insert_or_assign(game.game_id, game);
    }
    (void)store::write_library_file(config_dir, library);
    log::info(kLogTarget, "édition Microsoft Store : {} jeu(x) fourni(s) par le paquet", bundle.games.size());
}

}  // namespace korvendil::engine
