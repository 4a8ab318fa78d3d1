/*
 * Makes a finished swap permanent, or takes it back. The previous install record and its .bak copy
 * are read into memory first, then the new record is written and the library entry is made under
 * the engine lock; the result of that last call decides which way the run ends. On failure the
 * folders are exchanged back before the two files are restored from memory. On success the journal
 * moves to its second stage before the old version is deleted. The swap has to be done by then,
 * since the new entry points at its target folder.
 */
#include "engine/install/pipeline_record.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "engine/layout.hpp"
#include "engine/tasks.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/remove.hpp"
#include "fsutil/sha256.hpp"
#include "log/log.hpp"
#include "store/record_install.hpp"

namespace korvendil::engine {

namespace {

constexpr std::string_view kLogTarget = "korvendil_core::engine";

// A file's bytes as they stood before the run, to be put back on failure.
struct SavedFile {
    std::filesystem::path path;
    std::optional<std::string> bytes;  // none: there was no file

    static SavedFile of(std::filesystem::path path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return {std::move(path), std::nullopt};
        return {std::move(path), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    }
    // An empty file and a missing one are told apart: an empty string is written back as an empty
    // file, while none deletes whatever the run put there. Failures are ignored, because the
    // caller is already returning the error that led here.
    void restore() const {
        if (bytes) (void)fsutil::write_file_atomic(path, *bytes);
        else fsutil::remove_file_quietly(path);
    }
};

std::uint64_t total_size(std::span<const archive::extract::ExtractedFile> files) {
    std::uint64_t size = 0;
    for (const auto& file : files) size += file.size;
    return size;
}

store::InstalledGame new_installed_game(Engine& engine, const manifest::Manifest& manifest,
                                        const CatalogRelease& release, const SwapDone& swap, std::uint64_t size) {
    store::InstalledGame game{
        .game_id = manifest.game_id,
        .release_id = manifest.release_id,
        .version = manifest.version,
        .revision = manifest.revision,
        .install_dir = swap.target,
        .size_bytes = size,
        .installed_at = engine.time.rfc3339_now(),
        .last_played_at = std::nullopt,
        .manifest = release.manifest,
        .signature = release.signature,
        .key_id = release.key_id,
        .archive_sha256 = manifest.archive.sha256,
    };
    // An update keeps the last played date of the entry it replaces; a first install leaves it
    // empty. The lock ends with this function, and record_install takes it again for the library
    // write.
    auto state = engine.lock();
    if (auto found = state->library.games.find(manifest.game_id); found != state->library.games.end()) {
        game.last_played_at = found->second.last_played_at;
    }
    return game;
}

}  // namespace

json::JsonValue files_json(std::span<const archive::extract::ExtractedFile> files) {
    json::JsonValue::Array list;
    list.reserve(files.size());
    for (const auto& file : files) {
        list.push_back(json::json_array({json::make_json_string(file.path), json::json_uint(file.size),
                                         json::make_json_string(fsutil::hex_digest(file.sha256))}));
    }
    return json::json_array(std::move(list));
}

json::JsonValue install_record_json(std::string_view release_id, std::span<const archive::extract::ExtractedFile> files) {
    return json::make_json_object({{"release_id", json::make_json_string(release_id)}, {"files", files_json(files)}});
}

Result<std::uint64_t> record_install(Engine& engine, const manifest::Manifest& manifest, const CatalogRelease& release,
                                     const std::filesystem::path& root, const SwapDone& swap,
                                     std::span<const archive::extract::ExtractedFile> files) {
    set_task_stage(engine, manifest.game_id, InstallStage::record);
    const std::uint64_t size = total_size(files);
    auto game = new_installed_game(engine, manifest, release, swap, size);

    const auto record = install_record_path(engine.config.config_dir, manifest.game_id);
    // Both copies must be in memory before the new record is written below, or a failed run would
    // have nothing to put back.
    const SavedFile old_record = SavedFile::of(record);
    const SavedFile old_record_copy = SavedFile::of(fsutil::append_to_file_name(record, ".bak"));
    // The outcome is not tested here: it is handed to record_installed_game, and only that call's
    // result is checked.
    auto written = fsutil::write_json_atomic(record, install_record_json(manifest.release_id, files));
    Result<void> recorded;
    {
        auto state = engine.lock();
        // Leaves the library in memory as it was when library.json is not written.
        recorded = store::record_installed_game(state->library, state->broken, engine.config.config_dir, written,
                                                std::move(game), manifest.archive.sha256, root);
    }
    if (!recorded) {
        undo_swap(swap);
        old_record.restore();
        old_record_copy.restore();
        return fail(std::move(recorded).error());
    }

    (void)write_journal(swap.journal, journal_json(kJournalRecorded, swap.target, swap.trash, swap.staging,
                                                   manifest.release_id));
    (void)fsutil::remove_tree(swap.trash);
    // The journal goes after the trash: a crash during the deletion still leaves a journal that
    // names the trash folder for start-up.
    fsutil::remove_file_quietly(swap.journal);
    // The downloaded archive is dropped only on this path; when recording fails it stays on disk.
    remove_partial_download(root, manifest.release_id);
    log::info(kLogTarget, "jeu installé : {} {} (révision {})", manifest.game_id, manifest.version, manifest.revision);
    return size;
}

}  // namespace korvendil::engine
