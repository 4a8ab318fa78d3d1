/*
 * Builds what the library tests run on: a game's files with a matching install record, an engine
 * over a temporary folder, and a small mounted volume. `state_with_games` installs each game on
 * disk and enters it in a state, which a test then hands to `make` to get the engine. Both take
 * their paths from `config()`, so the files written for the state lie where the engine looks for
 * them.
 */
#include "library_fixture.hpp"

#include <sys/mount.h>
#include <sys/stat.h>

#include "engine/layout.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/sha256.hpp"
#include "json/json.hpp"
#include "manifest/test_manifest.hpp"

namespace korvendil::engine::testing {

namespace fs = std::filesystem;

std::map<std::string, std::string> small_game_files() {
    // The program is copied from the machine running the tests, so its size and digest vary with
    // the system. Tests have to take them from this map or the record, not from constants.
    return {
        {"bin/lanterne.x86_64", ::korvendil::testing::read_file("/bin/true")},
        {"data/niveau-1.dat", std::string(3000, 'n')},
        {"data/sons/vent.ogg", "OggS vent"},
        {"LISEZMOI.txt", "Bonne partie !\n"},
    };
}

// Each record entry is a triple of relative path, size and SHA-256 in hexadecimal, computed from
// the content just written. The release id must be the same in the record and in the returned
// entry. The caller still has to put that entry into a library.
store::InstalledGame install_game_on_disk(const fs::path& config_dir, const std::string& game_id,
                                          const fs::path& install_dir,
                                          const std::map<std::string, std::string>& files) {
    json::JsonValue::Array entries;
    std::uint64_t total = 0;
    for (const auto& [relative, content] : files) {
        ::korvendil::testing::write_file(install_dir / relative, content);
        // A new digest for every file, since one carried over would mix in the contents before it.
        fsutil::Sha256 digest;
        digest.update({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
        entries.push_back(json::json_array({json::make_json_string(relative), json::json_uint(content.size()),
                                            json::make_json_string(fsutil::hex_digest(*digest.finish()))}));
        total += content.size();
    }
    ::chmod((install_dir / "bin/lanterne.x86_64").c_str(), 0755);
    const auto record = json::make_json_object(
        {{"release_id", json::make_json_string("01HQ3K5V8W9X2Y4Z6A7B8C9D0E")}, {"files", json::json_array(entries)}});
    ::korvendil::testing::write_file(install_record_path(config_dir, game_id), json::to_json_text(record));

    store::InstalledGame game;
    game.game_id = game_id;
    game.release_id = "01HQ3K5V8W9X2Y4Z6A7B8C9D0E";
    game.version = "1.4.2";
    game.revision = 7;
    game.install_dir = install_dir;
    game.size_bytes = total;
    game.installed_at = "2026-11-03T15:00:00Z";
    // This manifest text is fixed and does not follow `files`, unlike the record and `size_bytes`.
    game.manifest = std::string(manifest::testing::kGoodManifest);
    game.signature = "c2lnbmF0dXJl";
    game.key_id = "korvendil-2026";
    return game;
}

LibraryEngine::LibraryEngine(::korvendil::testing::TempDir::Place place) : dir(place) {}

std::shared_ptr<Engine> LibraryEngine::make(EngineState state, const std::function<void(EngineConfig&)>& edit) {
    EngineConfig configuration = config();
    // Calling an empty `std::function` throws, so the default argument has to be tested first.
    if (edit) edit(configuration);
    EngineServices services{.client = nullptr, .events = events.sink(), .time = time.engine_time(), .telemetry = nullptr};
    return make_engine(std::move(configuration), std::move(state), std::move(services));
}

EngineState LibraryEngine::state_with_games(std::initializer_list<std::string> game_ids) {
    EngineState state;
    const auto cfg = config();
    state.library.roots.push_back(cfg.data_dir);
    for (const auto& id : game_ids) {
        state.library.games[id] = install_game_on_disk(cfg.config_dir, id, games_dir(cfg.data_dir) / id,
                                                       small_game_files());
        // The 7 equals the revision that `install_game_on_disk` gives the game, which keeps the
        // security record and the installed version in step.
        state.library.security[id] = store::SecurityRecord{7, "", {}};
    }
    return state;
}

// Errors are not reported here: if the folder cannot be made or the mount is denied, `mounted_`
// stays false and the test can skip. The size is capped at 8 MiB.
ScopedTmpfs::ScopedTmpfs(const fs::path& point, bool noexec) : point_(point) {
    std::error_code ec;
    fs::create_directories(point_, ec);
    unsigned long flags = MS_NOSUID | MS_NODEV;
    if (noexec) flags |= MS_NOEXEC;
    mounted_ = ::mount("tmpfs", point_.c_str(), "tmpfs", flags, "size=8m,mode=0755") == 0;
}

ScopedTmpfs::~ScopedTmpfs() {
    // The lazy unmount succeeds even while a file on the volume is still open. It has to come
    // before the temporary folder is removed, so the object is declared after that folder.
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
}

}  // namespace korvendil::engine::testing
