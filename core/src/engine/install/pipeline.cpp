/*
 * Carries one install task from the catalogue's release to a recorded install. run_install_task
 * first copies what it needs out of the engine state, so the long steps work on a fixed release,
 * root and security record; the control byte stays shared with whoever pauses or cancels. The
 * release is proved before folders are made, and the archive is verified before
 * install_proved_archive unpacks it. Errors leave as failed results, while pauses and cancels are
 * ordinary outcomes.
 */
#include "engine/install/pipeline.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "engine/install/pipeline_checks.hpp"
#include "engine/install/pipeline_digest.hpp"
#include "engine/install/pipeline_download.hpp"
#include "engine/install/pipeline_record.hpp"
#include "engine/install/pipeline_swap.hpp"
#include "engine/install/pipeline_unpack.hpp"
#include "engine/layout.hpp"
#include "fsutil/volume.hpp"
#include "telemetry/events.hpp"

namespace korvendil::engine {

namespace {

// What the run copies out of the engine state before it starts.
struct RunFacts {
    SharedTaskControl control;
    std::optional<CatalogRelease> release;
    std::filesystem::path root;
    store::SecurityRecord security;
};

// Missing entries are not errors here: the release stays empty, which run_install_task refuses,
// and the security record stays a default one. The control is a shared pointer, so the byte
// outlives its progress entry if that is erased during the run.
RunFacts copy_run_facts(Engine& engine, const std::string& game_id) {
    RunFacts facts;
    {
        auto state = engine.lock();
        auto progress = state->progress.find(game_id);
        // Without a progress entry nobody could steer the run: it stops at its first check.
        facts.control = progress != state->progress.end() ? progress->second.control
                                                          : std::make_shared<TaskControl>(kTaskCancel);
    }
    auto state = engine.lock();
    if (state->catalog) {
        if (auto found = state->catalog->releases.find(game_id); found != state->catalog->releases.end()) {
            facts.release = found->second;
        }
    }
    facts.root = library_root(state->settings, engine.config.data_dir);
    if (auto found = state->library.security.find(game_id); found != state->library.security.end()) {
        facts.security = found->second;
    }
    return facts;
}

// The catalogue now offers another release than the one queued: the task follows it.
void follow_catalog_release(Engine& engine, const TaskRecord& task, const CatalogRelease& release) {
    // When the ids are equal the lock is not taken at all. Otherwise the queue entry is looked up
    // again under the lock, and nothing happens if it has gone.
    if (release.id == task.release_id) return;
    auto state = engine.lock();
    if (auto* queued = find_task(*state, task.game_id)) {
        queued->release_id = release.id;
        queued->version = release.version;
    }
}

// The release id and version come from the manifest rather than the task, which may still name the
// release it was queued for.
telemetry::EventProperties run_props(const TaskRecord& task, const manifest::Manifest& manifest,
                                     telemetry::EventProperties extra = {}) {
    return task_event_props(task.game_id, manifest.release_id, manifest.version, task.kind, std::move(extra));
}

void announce_download(Engine& engine, const TaskRecord& task, const manifest::Manifest& manifest) {
    // Zero bytes with the phase already at downloading matches neither branch: a task taken up
    // again before any byte was counted does not report a second start.
    if (task.bytes_done == 0 && task.phase != kPhaseDownloading) {
        telemetry::record_event(*engine.telemetry, "game_download_started",
                                run_props(task, manifest, {{"auto", json::json_bool(task.auto_)}}));
    } else if (task.bytes_done != 0) {
        telemetry::record_event(*engine.telemetry, "game_download_resumed",
                                run_props(task, manifest, {{"offset", json::json_uint(task.bytes_done)}}));
        auto state = engine.lock();
        if (auto found = state->progress.find(task.game_id); found != state->progress.end()) {
            found->second.resumed = true;
        }
    }
}

Result<void> create_library_folders(const std::filesystem::path& root) {
    // Folders that already exist are not an error, so this can run on each install.
    for (const auto& folder : {downloads_dir(root), games_dir(root), staging_dir(root), trash_dir(root)}) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return fail(errors::wrap_io_error("création des dossiers de la bibliothèque",
                                              errors::IoError::from_errno(error.value())));
        }
    }
    return {};
}

Result<void> check_volume_allows_exec(const std::filesystem::path& root) {
    // Only a definite no refuses the volume; any other answer lets the install go on. The question
    // is about the games folder, which create_library_folders has made by then.
    if (fsutil::volume_allows_exec(games_dir(root)) == fsutil::VolumeAnswer::no) {
        return fail(ErrorKind::exec_not_allowed,
                    "le volume de la bibliothèque est monté sans droit d'exécution (noexec)");
    }
    return {};
}

// The download figures of every run of this task, reported once the archive is proved.
void record_download_completed(Engine& engine, const TaskRecord& task, const manifest::Manifest& manifest) {
    DownloadStats total;
    bool resumed = false;
    {
        // The saved figures are erased and the live ones zeroed under one lock, so the same bytes
        // are not reported twice. For example, 300 bytes saved from an earlier run and 700 from
        // this one report 1000 transferred and resumed true, even if the progress entry was not
        // marked as resumed.
        auto state = engine.lock();
        DownloadStats saved;
        if (auto found = state->download_stats.find(task.game_id); found != state->download_stats.end()) {
            saved = found->second;
            state->download_stats.erase(found);
        }
        total = saved;
        if (auto found = state->progress.find(task.game_id); found != state->progress.end()) {
            total.transferred += found->second.transferred;
            total.download_ms += found->second.download_ms;
            resumed = found->second.resumed;
            found->second.transferred = 0;
            found->second.download_ms = 0;
        }
        resumed = resumed || saved.transferred != 0;
    }
    telemetry::record_event(*engine.telemetry, "game_download_completed",
                            run_props(task, manifest,
                                      {{"bytes", json::json_uint(manifest.archive.size)},
                                       {"transferred", json::json_uint(total.transferred)},
                                       {"duration_ms", json::json_uint(total.download_ms)},
                                       {"resumed", json::json_bool(resumed)}}));
}

// Call it only once complete has been ruled out: whatever is not cancelled becomes paused.
TaskOutcome from_download_end(DownloadEnd end) {
    return end == DownloadEnd::cancelled ? TaskOutcome::cancelled() : TaskOutcome::paused();
}

// Unpack, wait, swap and record, once the archive is proved.
Result<TaskOutcome> install_proved_archive(Engine& engine, const manifest::Manifest& manifest,
                                           const CatalogRelease& release, const RunFacts& facts,
                                           fsutil::UniqueFd archive) {
    const std::string& game_id = manifest.game_id;
    // The archive descriptor is owned here and closed right after unpacking, as the later steps
    // need only the staging folder and the file list.
    auto unpacked = TRY(unpack_release(engine, game_id, archive.get(), manifest, facts.root, facts.control));
    (void)archive.close();
    if (!unpacked) return TaskOutcome::cancelled();

    set_task_stage(engine, game_id, InstallStage::swap);
    // The wait comes before the swap so that a running game does not have its folder replaced
    // under it. This is the last point where a cancel is seen: the swap and the record do not
    // receive the control.
    if (!wait_for_game_exit(engine, game_id, unpacked->staging, *facts.control)) return TaskOutcome::cancelled();
    auto swap = TRY(swap_into_place(engine.config.config_dir, facts.root, game_id, manifest.release_id,
                                    unpacked->staging));
    auto size = TRY(record_install(engine, manifest, release, facts.root, swap, unpacked->files));
    return TaskOutcome{TaskOutcome::End::completed, manifest.archive.size, size};
}

}  // namespace

Result<TaskOutcome> run_install_task(Engine& engine, const TaskRecord& task) {
    const RunFacts facts = copy_run_facts(engine, task.game_id);

    if (!facts.release) return fail(ErrorKind::server, "cette version n'est plus proposée");
    const CatalogRelease& release = *facts.release;
    follow_catalog_release(engine, task, release);
    // Proving the release first means a refused one leaves the library folders and any partial
    // download untouched.
    auto manifest = TRY(prove_release(release, facts.security, engine.config.keyring, engine.config.launcher_version));

    announce_download(engine, task, manifest);
    set_task_stage(engine, task.game_id, InstallStage::download);
    TRY(create_library_folders(facts.root));
    TRY(check_volume_allows_exec(facts.root));

    const auto part = partial_download_path(facts.root, manifest.release_id);
    const auto expected = manifest.archive.size;
    auto download = TRY(download_release(engine, task.game_id, release.download_url, part, expected, facts.control));
    // Paused and cancelled both return here without deleting the part.
    if (download.end != DownloadEnd::complete) return from_download_end(download.end);

    set_task_stage(engine, task.game_id, InstallStage::verify);
    set_task_phase(engine, task.game_id, kPhaseVerifying, expected, expected);
    auto archive = open_verified_archive(part, expected, manifest.archive.sha256, *facts.control, download.written);
    if (!archive) {
        // A full-length part with a usable ETag would be taken as complete by the next run and
        // fail the same way again, so it is removed. Other errors, such as a failed read, leave it
        // for another try.
        if (archive.error().kind == ErrorKind::hash_mismatch) remove_partial_download(facts.root, manifest.release_id);
        return fail(std::move(archive).error());
    }
    // Two layers are unwrapped: the result says whether verification failed, the optional inside
    // it whether a cancel stopped it.
    if (!*archive) return TaskOutcome::cancelled();
    record_download_completed(engine, task, manifest);

    return install_proved_archive(engine, manifest, release, facts, std::move(**archive));
}

}  // namespace korvendil::engine
