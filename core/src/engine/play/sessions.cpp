/*
 * Follows running games from a background thread, one turn a second. session_turn first works
 * under the engine lock: it collects finished children, advances the session clocks and copies
 * what is to be sent. Statistics, events and logging then follow from those copies with the lock
 * released. On every third turn scan_processes compares the process table with the state, and adds
 * its own endings and takeovers to the same turn's lists. A game with a child handle ends by its
 * exit status, a taken-over one when its folder holds no process any more.
 */
#include "engine/play/sessions.hpp"

#include <pthread.h>

#include <chrono>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/play/proc_scan.hpp"
#include "fsutil/paths.hpp"
#include "log/log.hpp"
#include "net/event_sink.hpp"
#include "telemetry/session_ops.hpp"

namespace korvendil::engine {

namespace {

constexpr std::string_view kLogTarget = "korvendil_core::engine";
constexpr std::chrono::milliseconds kTurnPeriod{1000};
constexpr std::uint64_t kTicksPerScan = 3;

// The numbers of one session, copied under the engine lock so that the heartbeat can be sent
// without it.
struct Heartbeat {
    std::string session_id;
    double open_s = 0;
    double foreground_s = 0;
    double suspended_s = 0;
};

std::vector<GameFolder> installed_games(const EngineState& state) {
    std::vector<GameFolder> games;
    for (const auto& [id, game] : state.library.games) games.push_back({id, game.install_dir});
    return games;
}

const ProcessExe* first_process_inside(const std::vector<ProcessExe>& processes, const std::filesystem::path& folder) {
    for (const auto& process : processes) {
        if (fsutil::is_path_inside(process.exe, folder)) return &process;
    }
    return nullptr;
}

// Scan steps S4 to S6 under the engine lock: takes over installed games
// running without this launcher, and ends taken-over games that left no
// process in their folder.
void apply_scan(EngineState& state, const std::vector<ProcessExe>& processes,
                const std::map<std::string, SeenSession>& seen, const telemetry::TelemetryTime& time,
                std::vector<ExitedGame>& exited, std::vector<std::string>& taken_over) {
    // installed_games returns copies of the ids and folders, which leaves the loop free to add and
    // remove running entries.
    for (const auto& game : installed_games(state)) {
        const ProcessExe* process = first_process_inside(processes, game.install_dir);
        auto running = state.running.find(game.game_id);
        if (running == state.running.end()) {
            if (process == nullptr) continue;
            RunningGame found{.session = std::nullopt, .child = nullptr, .pid = process->pid};
            // The pid must be the one settled for this session, so that another process in the
            // folder does not inherit it. The new clock starts at zero, hence the open time
            // carried over: a session settled at 240 s goes on from 240. Without a match the game
            // is followed without a session.
            if (auto session = seen.find(game.game_id); session != seen.end() && session->second.pid == process->pid) {
                found.session = telemetry::start_tracker(session->second.session_id, time);
                found.session->open_s = static_cast<double>(session->second.open_s);
            }
            state.running.emplace(game.game_id, std::move(found));
            taken_over.push_back(game.game_id);
        } else if (!running->second.child && process == nullptr) {
            // A game that has a child handle never gets here, even if the scan misses it. The exit
            // code stays empty, since only a parent can collect one.
            exited.push_back({game.game_id, std::nullopt, std::move(running->second.session)});
            state.running.erase(running);
        }
    }
}

// The process scan, steps S1 to S6.
void scan_processes(Engine& engine, SessionTracker& tracker, std::vector<ExitedGame>& exited,
                    std::vector<std::string>& taken_over) {
    // Listed before the lock is taken, because it reads a link for each process and would hold up
    // the engine.
    const std::vector<ProcessExe> processes = list_process_exes(tracker.proc_root);
    const telemetry::TelemetryTime& time = engine.telemetry->time;
    std::map<std::string, SeenSession> seen;
    if (!tracker.first_scan_done) {
        std::vector<std::pair<std::string, std::uint32_t>> matches;
        // A game launched by this run before the first scan is followed by
        // its exit status: its session is not an earlier run's to settle,
        // even when the table does not show it (it ended this very turn, or
        // its folder lies behind a link).
        std::set<std::string> followed;
        // session_turn has already taken these games out of the running map, so their sessions
        // must be gathered from the exited list.
        for (const auto& game : exited)
            if (game.session) followed.insert(game.session->session_id);
        {
            auto state = engine.lock();
            matches = match_game_processes(installed_games(*state), processes);
            for (const auto& [id, game] : state->running)
                if (game.session) followed.insert(game.session->session_id);
        }
        // Runs between the two holds of the engine lock. On later scans seen stays empty, so a
        // game taken over then gets no session.
        seen = settle_open_sessions(*engine.telemetry, matches, followed);
    }
    {
        // The state may have changed since the first hold, so apply_scan looks at the running map
        // afresh.
        auto state = engine.lock();
        apply_scan(*state, processes, seen, time, exited, taken_over);
    }
    tracker.first_scan_done = true;
}

std::string debug_code(std::optional<std::int32_t> code) {
    return code ? fmt::format("Some({})", *code) : std::string("None");
}

json::JsonValue exit_payload(const ExitedGame& game) {
    return json::make_json_object({{"game_id", json::make_json_string(game.game_id)},
                                   {"exit_code", game.exit_code ? json::json_int(*game.exit_code) : json::json_null()}});
}

// The steps of ending one game, no lock held.
void end_game(Engine& engine, const ExitedGame& game) {
    // The session is closed first; the view for the page is built at the time of sending, under a
    // short lock of its own.
    const std::string_view end = exit_reason(game.exit_code);
    if (game.session) close_game_session(*engine.telemetry, *game.session, end);
    log::info(kLogTarget, "jeu terminé : {} (code {})", game.game_id, debug_code(game.exit_code));
    engine.emit(net::kEventGameExited, exit_payload(game));
    engine.emit(net::kEventGameChanged, game_view_locked(engine, game.game_id));
    wake_worker(engine);
    wake_presence(engine);
}

}  // namespace

GameView game_view_locked(Engine& engine, std::string_view game_id) {
    auto state = engine.lock();
    return build_game_view(*state, game_id);
}

bool session_turn(Engine& engine, SessionTracker& tracker) {
    const telemetry::TelemetryTime& time = engine.telemetry->time;
    std::vector<ExitedGame> exited;
    std::vector<Heartbeat> heartbeats;
    {
        auto state = engine.lock();
        // Tested before any child is polled or clock advanced, so a turn during shutdown changes
        // nothing.
        if (state->shutdown) return false;
        for (auto& [id, game] : state->running) {
            // Taken-over games have no handle to poll; the scan decides when they end.
            if (!game.child) continue;
            // Ended games are only noted here, since erasing them would upset the loop over the
            // same map.
            if (auto ended = game.child->try_wait()) exited.push_back({id, ended->code, std::nullopt});
        }
        ++tracker.ticks;
        for (auto& [id, game] : state->running) {
            if (!game.session) continue;
            telemetry::tick_session_time(*game.session, time);
            if (telemetry::heartbeat_due(*game.session, time)) {
                heartbeats.push_back(
                    {game.session->session_id, game.session->open_s, game.session->foreground_s, game.session->suspended_s});
            }
        }
        // The clock is moved out before the entry is erased, and ticked once more so that it runs
        // up to the end of the game.
        for (auto& game : exited) {
            auto running = state->running.find(game.game_id);
            game.session = std::move(running->second.session);
            if (game.session) telemetry::tick_session_time(*game.session, time);
            state->running.erase(running);  // the child handle goes with it
        }
    }

    for (const auto& beat : heartbeats) {
        telemetry::heartbeat_session(*engine.telemetry, beat.session_id, beat.foreground_s, beat.open_s,
                                     beat.suspended_s);
    }
    std::vector<std::string> taken_over;
    // The count was raised above, so the first scan falls on the third turn, about 3 s after the
    // thread starts.
    if (tracker.ticks % kTicksPerScan == 0) scan_processes(engine, tracker, exited, taken_over);
    // Endings are reported before takeovers. A game whose child ended while another process stays
    // in its folder can be in both lists, and the page then hears last that it runs.
    for (const auto& game : exited) end_game(engine, game);
    for (const auto& id : taken_over) {
        engine.emit(net::kEventGameChanged, game_view_locked(engine, id));
        wake_presence(engine);
    }
    return true;
}

void track_sessions(Engine& engine, SessionTracker tracker) {
    while (true) {
        // The sleep comes first, so shutdown is noticed at the next turn rather than at once.
        engine.time.waiter->sleep_for(kTurnPeriod);
        if (!session_turn(engine, tracker)) return;
    }
}

void session_thread_main(std::shared_ptr<Engine> engine) {
    pthread_setname_np(pthread_self(), "kv-jeux");
    track_sessions(*engine);
    engine.reset();
}

bool start_session_thread(std::shared_ptr<Engine> engine) {
    try {
        // The thread is never joined; the shared reference it receives keeps the engine alive
        // until the loop has returned.
        std::thread tracker(session_thread_main, std::move(engine));
        tracker.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace korvendil::engine
