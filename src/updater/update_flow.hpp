// The self-update flow around the launcher's updater: the background loop,
// one update cycle (check, then either announce the update or download and
// verify it), the status the page shows ("updater-status"), and the work of
// the commands `updater_check` and `updater_install`.
//
// Where updates are manual (the launcher cannot replace itself) an update is
// only announced, and installing opens the product's download page. The
// status and the ready package each have their own mutex, held only for short
// updates and never together with the engine lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "errors/io_result.hpp"
#include "json/json.hpp"
#include "main/app_state.hpp"
#include "telemetry/events.hpp"
#include "updater/self_updater.hpp"

namespace korvendil::updater {

inline constexpr std::string_view kUpdaterLogTarget = "korvendil::updater";
inline constexpr std::string_view kStatusEvent = "updater-status";

inline constexpr const char* kCheckFailedText = "Impossible de vérifier les mises à jour pour le moment.";
inline constexpr const char* kDownloadFailedText =
    "Le téléchargement de la mise à jour a échoué. Nouvelle tentative plus tard.";
inline constexpr const char* kInstallFailedText =
    "L'installation de la mise à jour a échoué. KORVENDIL continue avec la version actuelle.";

inline constexpr std::uint64_t kFirstCheckDelay = 10;  // seconds
inline constexpr std::uint64_t kCheckPeriod = 21600;   // seconds, from the end of a cycle

// A plain sleep of the calling thread; true (the loop goes on).
bool blocking_sleep(std::uint64_t seconds);

// What the flow needs of the application: the managed state, the page's
// event, the updater, the sleep, the opener and the restart.
struct UpdaterApp {
    std::shared_ptr<const SelfUpdater> updater;
    std::function<std::shared_ptr<main::AppState>()> app_state;
    std::function<std::shared_ptr<main::UpdaterHandle>()> handle;
    std::function<void(const json::JsonValue&)> emit_status;  // "updater-status" to the page
    // Sleeps; false ends the loop (only tests stop it).
    std::function<bool(std::uint64_t seconds)> sleep = blocking_sleep;
    std::function<IoResult<void>(std::string_view address)> open_with_system;
    std::string site_host;  // the product web site's domain name
    // Runs the exit steps and starts the new launcher in place of this one;
    // returns only when that could not be done.
    std::function<void()> restart;
};

// true unless both are the same version: major, minor, patch, pre-release
// and build all equal. An older offered version counts as an update.
bool version_differs(std::string_view current, std::string_view offered);

// {state, current_version, version, notes, progress, blocked_reason, error, managed_by}.
json::JsonValue updater_status_json(main::UpdaterHandle& handle);

// Records a usage event through the engine's statistics when the AppState is
// registered; otherwise drops it.
void track_app_event(const UpdaterApp& app, std::string_view name, telemetry::EventProperties properties);

// One update cycle; returns when it is over, or at once when a package is
// ready or another cycle runs.
void check_for_update(const UpdaterApp& app, main::UpdaterHandle& handle);

// First check after 10 s, then 21600 s after the end of each cycle, for as
// long as `app.sleep` says to go on.
void update_loop(const UpdaterApp& app);

// The work of `updater_check`: a whole cycle, then the status.
json::JsonValue updater_check(const UpdaterApp& app, main::UpdaterHandle& handle);

// The work of `updater_install`; replies the status (never fails).
json::JsonValue updater_install(const UpdaterApp& app, const main::AppState& state, main::UpdaterHandle& handle);

}  // namespace korvendil::updater
