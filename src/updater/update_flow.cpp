/*
 * Drives an update from check to installation and reports each stage to the page. The background
 * loop and the updater_check command both go through check_for_update, where the busy flag admits
 * one cycle at a time. A cycle that downloads and verifies a package leaves it in handle.ready;
 * updater_install takes it out, verifies it again, writes it and restarts. Status changes go
 * through change_status, which sends the page a fresh snapshot after each one.
 */
#include "updater/update_flow.hpp"

#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/engine.hpp"
#include "engine/tasks.hpp"
#include "log/log.hpp"
#include "semver/semver.hpp"

namespace korvendil::updater {

namespace {

using main::UpdaterHandle;
using main::UpdaterStatus;

json::JsonValue text_or_null(const std::optional<std::string>& text) {
    return text ? json::make_json_string(*text) : json::json_null();
}

// Changes the status under its mutex, then sends it to the page.
template <typename Change>
void change_status(const UpdaterApp& app, UpdaterHandle& handle, Change change) {
    {
        std::lock_guard lock(handle.status_mutex);
        change(handle.status);
    }
    // Called after the block has released status_mutex, because updater_status_json locks it
    // again. The snapshot may already include a later change from another thread.
    if (app.emit_status) app.emit_status(updater_status_json(handle));
}

bool package_ready(UpdaterHandle& handle) {
    std::lock_guard lock(handle.ready_mutex);
    return handle.ready.has_value();
}

// Clears the busy flag when the cycle ends, however it ends.
struct BusyCycle {
    // Create it only after winning the busy flag: its destructor would otherwise clear the flag of
    // a cycle run by another thread.
    UpdaterHandle& handle;
    ~BusyCycle() { handle.busy.store(false); }
};

// "tasks_active", "game_running" or none, under the engine lock.
std::optional<std::string> block_reason(engine::Engine& engine) {
    // The lock is held until the function returns, so move, tasks and games are seen at one
    // moment. Active tasks are reported ahead of a running game, and a task in a phase not listed
    // below does not block.
    auto state = engine.lock();
    if (state->library_move) return "tasks_active";
    for (const auto& task : state->tasks) {
        if (task.phase == engine::kPhaseQueued || task.phase == engine::kPhaseDownloading ||
            task.phase == engine::kPhaseVerifying || task.phase == engine::kPhaseInstalling)
            return "tasks_active";
    }
    if (!state->running.empty()) return "game_running";
    return std::nullopt;
}

double rounded_progress(std::uint64_t received, std::uint64_t total) {
    // `total` must not be zero. The cap covers more bytes than announced, and rounding to
    // hundredths turns 1 of 3 into 0.33.
    double share = std::min(static_cast<double>(received) / static_cast<double>(total), 1.0);
    return std::round(share * 100.0) / 100.0;
}

// Steps 8 to 12 of a cycle: the automatic download and its proof.
void download_update(const UpdaterApp& app, UpdaterHandle& handle, const UpdateOffer& offer) {
    track_app_event(app, "launcher_update_started", {{"to_version", json::make_json_string(offer.version)}});
    change_status(app, handle, [&](UpdaterStatus& status) {
        status.state = "downloading";
        status.version = offer.version;
        status.notes = offer.notes;
        status.progress = 0.0;
    });
    std::uint64_t received = 0;
    auto package = app.updater->download(offer, [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        received += length;
        // Without a usable total the progress stays at 0.0 until the package is ready; the zero
        // test also prevents a division by zero.
        if (!total || *total == 0) return;
        const double progress = rounded_progress(received, *total);
        change_status(app, handle, [&](UpdaterStatus& status) { status.progress = progress; });
    });
    // A download error is carried into `proved`, so both kinds of failure share the branch below
    // and verify only ever sees a complete package.
    Result<void> proved = package ? app.updater->verify(offer, *package) : Result<void>(std::unexpected(package.error()));
    if (proved) {
        log::info(kUpdaterLogTarget, "mise à jour {} téléchargée et vérifiée", offer.version);
        {
            // The package is stored before "ready" is announced, so a page that answers that
            // status with an install finds it. The offer is kept with it because the install needs
            // its signature again.
            std::lock_guard lock(handle.ready_mutex);
            handle.ready = main::ReadyUpdate{offer_json(offer), std::move(*package)};
        }
        change_status(app, handle, [](UpdaterStatus& status) {
            status.state = "ready";
            status.progress = 1.0;
        });
        return;
    }
    const std::string why = errors::format_core_error(proved.error());
    log::warning(kUpdaterLogTarget, "téléchargement de la mise à jour en échec : {}", why);
    // The code is chosen from the error's text: any message containing "signature" gives
    // "signature_invalid", everything else "network". Rewording those messages changes the
    // recorded event; the page shows the same text in both cases.
    const char* code = proved.error().message.find("signature") != std::string::npos ? "signature_invalid" : "network";
    track_app_event(app, "launcher_update_failed",
                    {{"to_version", json::make_json_string(offer.version)}, {"error", json::make_json_string(code)}});
    change_status(app, handle, [](UpdaterStatus& status) {
        status.state = "error";
        status.progress = std::nullopt;
        status.error = kDownloadFailedText;
    });
}

}  // namespace

bool blocking_sleep(std::uint64_t seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return true;
}

// If either text is not SemVer, the raw strings are compared. Build metadata counts here although
// SemVer precedence ignores it, so "1.0.0+1" and "1.0.0+2" differ.
bool version_differs(std::string_view current, std::string_view offered) {
    auto a = semver::parse_semver(current);
    auto b = semver::parse_semver(offered);
    if (!a || !b) return current != offered;
    return !(a->major == b->major && a->minor == b->minor && a->patch == b->patch && a->prerelease == b->prerelease &&
             a->build == b->build);
}

json::JsonValue updater_status_json(UpdaterHandle& handle) {
    UpdaterStatus status;
    {
        std::lock_guard lock(handle.status_mutex);
        // Copied under the mutex so that the JSON is built without holding it.
        status = handle.status;
    }
    // JSON has no NaN or infinity, so such a value is sent as null, like an absent one.
    json::JsonValue progress = status.progress && std::isfinite(*status.progress) ? json::json_float(*status.progress)
                                                                                  : json::json_null();
    return json::make_json_object({
        {"state", json::make_json_string(status.state)},
        {"current_version", json::make_json_string(handle.current_version)},
        {"version", text_or_null(status.version)},
        {"notes", text_or_null(status.notes)},
        {"progress", std::move(progress)},
        {"blocked_reason", text_or_null(status.blocked_reason)},
        {"error", text_or_null(status.error)},
        {"managed_by", handle.manual ? json::make_json_string("manual") : json::json_null()},
    });
}

void track_app_event(const UpdaterApp& app, std::string_view name, telemetry::EventProperties properties) {
    // Each link may be missing, for instance before the state is registered, and the event is then
    // dropped.
    auto state = app.app_state ? app.app_state() : nullptr;
    if (!state || !state->engine || !state->engine->telemetry) return;
    telemetry::record_event(*state->engine->telemetry, name, std::move(properties));
}

void check_for_update(const UpdaterApp& app, UpdaterHandle& handle) {
    // A package waiting for installation ends the call before any status change, so "ready" is not
    // overwritten by "checking".
    if (package_ready(handle)) return;
    // The exchange sets the flag and returns its old value in one step, so of two simultaneous
    // callers only one gets false and goes on.
    if (handle.busy.exchange(true)) return;
    BusyCycle cycle{handle};

    change_status(app, handle, [](UpdaterStatus& status) {
        status.state = "checking";
        status.error = std::nullopt;
        status.blocked_reason = std::nullopt;
    });
    auto offer = app.updater->check(version_differs);
    if (!offer) {
        log::info(kUpdaterLogTarget, "recherche de mise à jour impossible : {}", errors::format_core_error(offer.error()));
        change_status(app, handle, [](UpdaterStatus& status) {
            status.state = "error";
            status.error = kCheckFailedText;
        });
        return;
    }
    if (!*offer) {
        change_status(app, handle, [](UpdaterStatus& status) { status.state = "idle"; });
        return;
    }
    const UpdateOffer& update = **offer;
    // The cycle ends at "available": nothing is downloaded and handle.ready stays empty.
    if (handle.manual) {
        log::info(kUpdaterLogTarget, "KORVENDIL {} est disponible (mise à jour à télécharger depuis {})", update.version,
                  app.site_host);
        change_status(app, handle, [&](UpdaterStatus& status) {
            status.state = "available";
            status.version = update.version;
            status.notes = update.notes;
            status.progress = std::nullopt;
        });
        return;
    }
    download_update(app, handle, update);
}

void update_loop(const UpdaterApp& app) {
    if (!app.sleep(kFirstCheckDelay)) return;
    for (;;) {
        // The handle is looked up in every round; if there is none yet, the round is skipped and
        // the loop goes on.
        if (auto handle = app.handle ? app.handle() : nullptr) check_for_update(app, *handle);
        if (!app.sleep(kCheckPeriod)) return;
    }
}

json::JsonValue updater_check(const UpdaterApp& app, UpdaterHandle& handle) {
    // If a package is ready or another cycle is running, this returns at once and the reply shows
    // the status as it stands.
    check_for_update(app, handle);
    return updater_status_json(handle);
}

// The cases are tried in order: manual updates open the page, a block is reported, a missing
// package starts a cycle, and only then is a package installed. Failures are put in the returned
// status.
json::JsonValue updater_install(const UpdaterApp& app, const main::AppState& state, UpdaterHandle& handle) {
    // The engine lock is released inside block_reason, before any of the handle's mutexes is
    // taken.
    const std::optional<std::string> blocked = block_reason(*state.engine);
    if (handle.manual) {
        const std::string page = "https://" + app.site_host + "/linux/";
        auto opened = app.open_with_system ? app.open_with_system(page) : IoResult<void>{};
        if (!opened)
            log::warning(kUpdaterLogTarget, "ouverture de la page de téléchargement impossible : {}",
                         errors::io_error_description(opened.error()));
        return updater_status_json(handle);
    }
    if (blocked) {
        // The ready package stays in place, so a later call can install it once the tasks or the
        // game have ended.
        change_status(app, handle, [&](UpdaterStatus& status) { status.blocked_reason = blocked; });
        return updater_status_json(handle);
    }
    std::optional<main::ReadyUpdate> ready;
    {
        std::lock_guard lock(handle.ready_mutex);
        // Taking the package out under the mutex means two concurrent calls cannot install the
        // same one. It is not put back on failure, so a later cycle can download it again.
        ready = std::exchange(handle.ready, std::nullopt);
    }
    if (!ready) {
        // This call only runs a cycle; even if it ends in "ready", installing takes another call.
        check_for_update(app, handle);
        return updater_status_json(handle);
    }

    auto offer = read_release_description(ready->description, app.updater->settings().bundle_type);
    const std::string version = offer ? offer->version : std::string();
    change_status(app, handle, [](UpdaterStatus& status) {
        status.state = "installing";
        status.blocked_reason = std::nullopt;
    });
    log::info(kUpdaterLogTarget, "installation de la mise à jour {}", version);
    // Verified again just before writing, over the same bytes that install receives. An unreadable
    // description fails here and leaves the AppImage untouched.
    Result<void> installed = offer ? app.updater->verify(*offer, ready->package) : Result<void>(std::unexpected(offer.error()));
    if (installed) installed = app.updater->install(ready->package);
    if (installed) {
        ready.reset();  // the package is on disk now; the restart needs no copy in memory
        // A successful restart does not return. Reaching the next line means that it failed or
        // that none is set, so the code below always reports a failure, even when the new package
        // has already been written.
        if (app.restart) app.restart();
        installed = fail(ErrorKind::unknown, "redémarrage de KORVENDIL impossible");
    }
    log::warning(kUpdaterLogTarget, "installation de la mise à jour en échec : {}",
                 errors::format_core_error(installed.error()));
    track_app_event(app, "launcher_update_failed",
                    {{"to_version", json::make_json_string(version)}, {"error", json::make_json_string("install")}});
    change_status(app, handle, [](UpdaterStatus& status) {
        status.state = "error";
        status.error = kInstallFailedText;
    });
    return updater_status_json(handle);
}

}  // namespace korvendil::updater
