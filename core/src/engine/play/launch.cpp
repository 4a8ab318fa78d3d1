/*
 * Starts an installed game and prepares the child process for it. launch_game checks the id, takes
 * the engine lock and hands over to start_game_locked, which works through the refusals, verifies
 * the stored manifest and the program, starts the child and records it in the engine state. A
 * refusal or failed start goes to record_failed_launch under the same lock, while the page and
 * presence are told once the lock is released. clean_child_environment also serves the desktop
 * opener, and launch_error sorts the failures of a start.
 */
#include "engine/play/launch.hpp"

#include <algorithm>
#include <utility>

#include "community/local_state.hpp"
#include "engine/engine.hpp"
#include "engine/tasks.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/volume.hpp"
#include "log/log.hpp"
#include "manifest/signature.hpp"
#include "net/event_sink.hpp"
#include "platform/linux/game_executable.hpp"
#include "platform/linux/platforms.hpp"
#include "store/library.hpp"
#include "telemetry/activity.hpp"
#include "telemetry/events.hpp"
#include "telemetry/session_ops.hpp"

namespace korvendil::engine {

namespace {

constexpr std::string_view kLogTarget = "korvendil_core::engine";

// The variables an AppImage's runtime sets for itself.
bool is_appimage_variable(std::string_view name) {
    // The fixed names must match exactly, while the last test takes the whole prefixed family:
    // APPIMAGE_X matches, APPIMAGES does not.
    return name == "APPIMAGE" || name == "APPDIR" || name == "OWD" || name == "ARGV0" ||
           (name.size() >= 9 && name.starts_with("APPIMAGE_"));
}

// The ':'-separated entries of `value` that are not empty and do not start
// with `appdir`, joined again; none when nothing is left.
std::optional<std::string> entries_outside(std::string_view value, std::string_view appdir) {
    std::string kept;
    bool any = false;
    std::size_t start = 0;
    // A trailing colon leaves start equal to the size, where find and substr are still valid and
    // give one last empty entry. With appdir "/tmp/.mount_kv", the value
    // "/tmp/.mount_kv/lib::/opt/lib:" becomes "/opt/lib".
    while (start <= value.size()) {
        const auto colon = value.find(':', start);
        const auto entry = value.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (!entry.empty() && !entry.starts_with(appdir)) {
            if (any) kept += ':';
            kept += entry;
            any = true;
        }
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (!any) return std::nullopt;
    return kept;
}

// These two phases block a launch; a task of the same game in another phase does not.
bool update_in_progress(const EngineState& state, std::string_view game_id) {
    return std::any_of(state.tasks.begin(), state.tasks.end(), [&](const TaskRecord& task) {
        return task.game_id == game_id && (task.phase == kPhaseVerifying || task.phase == kPhaseInstalling);
    });
}

// Steps that may refuse the launch, then the start and what it records; all
// under one hold of the engine lock, so that two launches cannot both start
// the game.
Result<GameView> start_game_locked(Engine& engine, LockedState& state, const std::string& id) {
    // Tested first, so that a second launch of a running game costs no signature check and no disk
    // access.
    if (state->running.contains(id)) return fail(ErrorKind::game_running, "le jeu est déjà en cours d'exécution");
    if (update_in_progress(*state, id)) return fail(ErrorKind::busy, "installation en cours");
    TRY(check_no_library_change(*state, id));
    const auto found = state->library.games.find(id);
    if (found == state->library.games.end()) return fail(ErrorKind::not_installed, "jeu non installé");
    // A copy, independent of the library entry that is changed and saved further down.
    const store::InstalledGame entry = found->second;
    if (is_revision_revoked(*state, id, entry.revision))
        return fail(ErrorKind::revoked, "cette version a été retirée pour raison de sécurité");

    const auto manifest =
        TRY(manifest::verify_release_signature(entry.manifest, entry.signature, entry.key_id, engine.config.keyring));
    // A valid signature proves who signed the manifest, not that it belongs to this entry. Without
    // this test, the signed manifest of another game or of an older release would pass in its
    // place.
    if (manifest.game_id != id || manifest.release_id != entry.release_id)
        return fail(ErrorKind::signature_invalid, "métadonnées locales incohérentes");
    TRY(platform::linux_::check_package_platform(manifest));
    // Validation comes before make_executable, so that a path the check refuses is neither changed
    // on disk nor started.
    const auto program =
        TRY(platform::linux_::validate_game_executable(entry.install_dir, manifest.platform, manifest.executable));
    TRY(platform::linux_::make_executable(program));

    // The game starts in its program's own folder: for /jeux/a/bin/run that is /jeux/a/bin, not
    // /jeux/a.
    const std::filesystem::path working_dir = fsutil::parent_folder(program).value_or(entry.install_dir);
    ChildCommand command{
        .program = program.string(),
        .arguments = {},
        .working_dir = working_dir,
        .streams = StandardStreams::inherit,
        .environment = engine.environment,
    };
    // This works on the command's own copy; the engine's environment stays as it was for later
    // children.
    clean_child_environment(command);
    // The last step that can refuse the launch, so a failed start leaves no running entry and no
    // session behind. The handle becomes shared because the running entry keeps it for the
    // tracker, which polls it for the exit status.
    std::shared_ptr<ChildProcess> child = TRY(launch_error(engine.start_process(command), working_dir));
    const auto pid = static_cast<std::uint32_t>(child->pid());
    log::info(kLogTarget, "jeu lancé : {} (processus {})", id, pid);

    telemetry::TelemetryContext& statistics = *engine.telemetry;
    // Must run before last_played_at is set below: whether it already has a value tells this call
    // if the game was played before.
    const bool first_launch = telemetry::record_game_launch(statistics, id, entry.release_id, entry.version,
                                                            entry.last_played_at.has_value());
    const auto session =
        telemetry::open_game_session(statistics, id, entry.release_id, entry.version, pid, first_launch);
    // Once this entry is in and the lock is released, a second launch is refused and the tracker
    // starts polling the child. Without a session id the game is still followed to its end, but no
    // play time is counted.
    state->running.insert_or_assign(id, RunningGame{new_running_game(session, statistics.time), child, pid});

    // A failed save of either file keeps the change in memory; the game runs.
    state->library.games.at(id).last_played_at = engine.time.rfc3339_now();
    (void)store::write_library_file(engine.config.config_dir, state->library);
    if (community::record_played_game(state->community, id))
        community::save_community_state(engine.config.config_dir, state->community);
    // Built last, so that the view reflects the running entry and the new last_played_at.
    return build_game_view(*state, id);
}

// The usage event of a refused or failed launch of an installed game.
void record_failed_launch(Engine& engine, const EngineState& state, const std::string& id, const CoreError& error) {
    // These two kinds mean that the game is already running or being changed, which is no failure
    // of the installed game.
    if (error.kind == ErrorKind::game_running || error.kind == ErrorKind::busy) return;
    const auto found = state.library.games.find(id);
    if (found == state.library.games.end()) return;
    telemetry::record_event(*engine.telemetry, "game_launch_failed",
                            {{"game_id", json::make_json_string(id)},
                             {"release_id", json::make_json_string(found->second.release_id)},
                             {"version", json::make_json_string(found->second.version)},
                             {"error", json::make_json_string(telemetry::telemetry_reason_for_kind(error.kind))}});
}

}  // namespace

Result<GameView> launch_game(Engine& engine, std::string_view game_id) {
    // A malformed id is turned away before the lock is taken, and queues no usage event.
    TRY(check_game_id(game_id));
    const std::string id(game_id);
    GameView view;
    {
        auto state = engine.lock();
        auto started = start_game_locked(engine, state, id);
        if (!started) {
            // Still under the lock of the failed attempt, so the event names the release that
            // attempt looked at.
            record_failed_launch(engine, *state, id, started.error());
            return fail(std::move(started).error());
        }
        view = std::move(*started);
    }
    // The view was moved out of the locked block, so the lock is free while the event is sent.
    engine.emit(net::kEventGameChanged, view);
    wake_presence(engine);
    return view;
}

void clean_child_environment(ChildCommand& command) {
    Environment& environment = command.environment;
    // Done before the early return below, so the token also goes when the launcher does not run as
    // an AppImage.
    std::erase_if(environment, [](const EnvVar& variable) { return variable.name == "KORVENDIL_TEST_ACCESS"; });

    const auto appimage = environment_value(environment, "APPIMAGE");
    const auto appdir = environment_value(environment, "APPDIR");
    // The root is searched for as plain text, so a short one would match far too much: with APPDIR
    // "/usr" (4 bytes), a PATH of "/usr/bin:/usr/local/bin" would lose both entries and vanish.
    if (!appimage || !appdir || appdir->size() <= 4 || !appdir->starts_with('/')) return;
    const std::string root(*appdir);

    Environment cleaned;
    for (auto& variable : environment) {
        if (is_appimage_variable(variable.name)) continue;
        // A value that does not mention the root passes through untouched, and keeps any empty
        // entries it has.
        if (variable.value.find(root) == std::string::npos) {
            cleaned.push_back(std::move(variable));
            continue;
        }
        // A single value that mentions the root has nothing to fall back on, so the variable is
        // dropped whole rather than left pointing into the AppImage.
        if (variable.value.find(':') == std::string::npos) continue;
        if (auto kept = entries_outside(variable.value, root)) cleaned.push_back({std::move(variable.name), *kept});
    }
    environment = std::move(cleaned);
}

Result<std::unique_ptr<ChildProcess>> launch_error(IoResult<std::unique_ptr<ChildProcess>> spawned,
                                                   const std::filesystem::path& working_dir) {
    if (spawned) return std::move(*spawned);
    const errors::IoError& error = spawned.error();
    if (error.kind == errors::IoErrorKind::NotFound) return fail(ErrorKind::exe_missing, "exécutable introuvable");
    // The volume is asked about only after a refusal, through the working folder, which
    // start_game_locked takes from the program's parent. Any answer other than a plain no falls
    // through to the general I/O error.
    if (error.kind == errors::IoErrorKind::PermissionDenied &&
        fsutil::volume_allows_exec(working_dir) == fsutil::VolumeAnswer::no)
        return fail(ErrorKind::exec_not_allowed, "le volume de la bibliothèque interdit l'exécution de programmes (noexec)");
    return fail(errors::wrap_io_error("lancement du jeu", error));
}

std::optional<telemetry::LauncherTracker> new_running_game(const std::optional<std::string>& session_id,
                                                           const telemetry::TelemetryTime& time) {
    // A running game without a clock is passed over by the tracker's ticks and heartbeats.
    if (!session_id) return std::nullopt;
    return telemetry::start_tracker(*session_id, time);
}

}  // namespace korvendil::engine
