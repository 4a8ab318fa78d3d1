/*
 * Turns the engine state into the views the page shows and applies the install pipeline's reports
 * to that state. A view is made in two steps: `game_view_parts` reads what it needs from the
 * state, and `view_of` builds the JSON from those parts alone. For many games, `read_game_views`
 * takes one snapshot under the engine lock and the second `game_view_parts` answers from it
 * afterwards. `set_task_phase` and `update_task_progress` change the state and build the view
 * inside a locked block, then emit once it has closed, because `emit` belongs outside the engine
 * lock.
 */
#include "engine/game_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "engine/engine.hpp"
#include "fsutil/paths.hpp"

namespace korvendil::engine {

namespace {

using json::JsonValue;

// Indexed by the numeric value of `GameState`, so the order must follow the enum exactly.
constexpr std::array<std::string_view, 13> kGameStateNames{
    "unavailable", "not_installed", "queued",           "downloading", "paused", "verifying", "installing",
    "installed",   "running",       "update_available", "broken",      "failed", "revoked",
};
// Compares counts only: `revoked` must stay the last value for this to cover the whole enum, and
// swapped names still compile.
static_assert(static_cast<std::size_t>(GameState::revoked) + 1 == kGameStateNames.size(),
              "every game state has its name");

constexpr auto kEmitInterval = std::chrono::milliseconds(250);
constexpr auto kSaveInterval = std::chrono::seconds(5);

// A non-negative float cut to a whole number, held within 64 bits; negative
// and not-a-number values give 0.
std::uint64_t whole_u64(double value) {
    if (std::isnan(value) || value <= 0) return 0;
    // The literal rounds to 2^64, just past the 64-bit range; casting that or anything larger
    // would be undefined behaviour.
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// An unknown phase gives nothing, and `game_state_of` then shows the task as queued.
std::optional<GameState> queued_state(std::string_view phase) {
    if (phase == kPhaseQueued) return GameState::queued;
    if (phase == kPhasePaused) return GameState::paused;
    if (phase == kPhaseVerifying) return GameState::verifying;
    if (phase == kPhaseInstalling) return GameState::installing;
    if (phase == kPhaseDownloading) return GameState::downloading;
    return std::nullopt;
}

const CatalogRelease* catalog_release(const Catalog* catalog, const std::string& game_id) {
    if (!catalog) return nullptr;
    auto found = catalog->releases.find(game_id);
    return found == catalog->releases.end() ? nullptr : &found->second;
}

const store::InstalledGame* installed_game(const EngineState& state, std::string_view game_id) {
    auto found = state.library.games.find(std::string(game_id));
    return found == state.library.games.end() ? nullptr : &found->second;
}

const TaskRecord* finished_task(const EngineState& state, std::string_view game_id) {
    auto found = state.finished.find(std::string(game_id));
    return found == state.finished.end() ? nullptr : &found->second;
}

const TaskProgress* task_progress(const EngineState& state, std::string_view game_id) {
    auto found = state.progress.find(std::string(game_id));
    return found == state.progress.end() ? nullptr : &found->second;
}

bool contains(std::span<const std::uint64_t> revisions, std::uint64_t revision) {
    return std::find(revisions.begin(), revisions.end(), revision) != revisions.end();
}

// The revisions the game's security record in the library revokes; none
// without a record.
std::span<const std::uint64_t> library_revoked(const store::LibraryFile& library, const std::string& game_id) {
    auto record = library.security.find(game_id);
    if (record == library.security.end()) return {};
    return record->second.revoked;
}

// Either source is enough: a revision in the library's record stays revoked even when no catalogue
// is held or the catalogue does not list it.
bool revoked_by(std::span<const std::uint64_t> library_revoked, const Catalog* catalog, const std::string& game_id,
                std::uint64_t revision) {
    if (contains(library_revoked, revision)) return true;
    if (!catalog) return false;
    auto revoked = catalog->revoked.find(game_id);
    return revoked != catalog->revoked.end() && contains(revoked->second, revision);
}

// The state of a game the engine holds nothing for (no task, no library entry,
// no failed task, no process): what the catalogue offers, unless revoked.
GameState offered_state(const Catalog* catalog, const CatalogRelease* release,
                        std::span<const std::uint64_t> library_revoked, const std::string& game_id) {
    if (!release || revoked_by(library_revoked, catalog, game_id, release->revision)) return GameState::unavailable;
    return GameState::not_installed;
}

}  // namespace

std::string_view game_state_name(GameState state) { return kGameStateNames[static_cast<std::size_t>(state)]; }

bool is_revision_revoked(const EngineState& state, std::string_view game_id, std::uint64_t revision) {
    const std::string id(game_id);
    return revoked_by(library_revoked(state.library, id), state.catalog.get(), id, revision);
}

GameState game_state_of(const EngineState& state, std::string_view game_id) {
    // A queued task hides everything else, so an installed game that is being updated shows its
    // task's phase.
    if (const TaskRecord* task = find_task(state, game_id))
        return queued_state(task->phase).value_or(GameState::queued);
    const std::string id(game_id);
    const store::InstalledGame* installed = installed_game(state, id);
    const CatalogRelease* release = catalog_release(state.catalog.get(), id);
    if (state.running.contains(id)) return GameState::running;
    if (installed) {
        // The order settles overlapping facts: a revision both revoked and broken shows as
        // revoked, and a broken game with a newer release shows as broken.
        if (is_revision_revoked(state, id, installed->revision)) return GameState::revoked;
        if (state.broken.contains(id)) return GameState::broken;
        // With revision 3 installed and 5 in the catalogue, the game has an update; if 5 is
        // revoked it stays `installed`, so a revoked release is not offered.
        if (release && installed->revision < release->revision && !is_revision_revoked(state, id, release->revision))
            return GameState::update_available;
        return GameState::installed;
    }
    const TaskRecord* finished = finished_task(state, id);
    // Reached only when the game is not installed: after a failed update the installed game keeps
    // its own state, and the failure shows only in the view's `task`.
    if (finished && finished->phase == kPhaseFailed) return GameState::failed;
    // From here on only the catalogue and the library's revoked revisions
    // count: `read_game_views` holds nothing else for the games outside its tables.
    return offered_state(state.catalog.get(), release, library_revoked(state.library, id), id);
}

JsonValue installed_game_json(const store::InstalledGame& game) {
    return json::make_json_object({
        {"game_id", json::make_json_string(game.game_id)},
        {"release_id", json::make_json_string(game.release_id)},
        {"version", json::make_json_string(game.version)},
        {"revision", json::json_uint(game.revision)},
        {"install_dir", json::make_json_string(fsutil::lossy_path_text(game.install_dir))},
        {"size_bytes", json::json_uint(game.size_bytes)},
        {"installed_at", json::make_json_string(game.installed_at)},
        {"last_played_at", game.last_played_at ? json::make_json_string(*game.last_played_at) : json::json_null()},
    });
}

JsonValue task_json(const TaskRecord& task, const TaskProgress* progress) {
    // The record's members as tasks.json holds them, without "auto", and the
    // progress right after the byte counters.
    JsonValue object = task_record_json(task);
    auto& members = *object.as_object();
    std::erase_if(members, [](const json::JsonMember& member) { return member.key == "auto"; });
    // The new members go just before "error"; were that key absent, the search would give the end
    // and they would be appended.
    auto after_counters = std::find_if(members.begin(), members.end(),
                                       [](const json::JsonMember& member) { return member.key == "error"; });
    // Without progress the speed is 0 and the time left null; a speed of 1234.9 is cut to 1234.
    std::uint64_t speed_bps = progress ? whole_u64(progress->speed) : 0;
    JsonValue eta = progress && progress->eta_seconds ? json::json_uint(*progress->eta_seconds) : json::json_null();
    members.insert(after_counters, {json::JsonMember{"speed_bps", json::json_uint(speed_bps)},
                                    json::JsonMember{"eta_seconds", std::move(eta)}});
    return object;
}

GameViewParts game_view_parts(const EngineState& state, std::string_view game_id) {
    GameViewParts parts{.game_id = std::string(game_id), .state = game_state_of(state, game_id),
                        .installed = json::json_null(), .task = json::json_null()};
    if (const TaskRecord* queued = find_task(state, game_id)) {
        parts.task = task_json(*queued, task_progress(state, game_id));
    } else if (const TaskRecord* finished = finished_task(state, game_id)) {
        // A finished task is used only when nothing is queued for the game; null progress makes it
        // show speed 0 and no time left.
        parts.task = task_json(*finished, nullptr);
    }
    if (const store::InstalledGame* installed = installed_game(state, game_id))
        parts.installed = installed_game_json(*installed);
    return parts;
}

GameView view_of(GameViewParts parts) {
    return json::make_json_object({
        {"game_id", json::make_json_string(std::move(parts.game_id))},
        {"state", json::make_json_string(game_state_name(parts.state))},
        {"installed", std::move(parts.installed)},
        {"task", std::move(parts.task)},
    });
}

GameViewSnapshot read_game_views(const EngineState& state) {
    // Sharing the pointer keeps this catalogue alive for the snapshot even if another replaces it
    // after the lock is released.
    GameViewSnapshot snapshot{.catalog = state.catalog, .installed_ids = {}, .held = {}, .library_revoked = {}};
    auto hold = [&](const std::string& game_id) {
        // A game may stand in several tables, for example installed and running; only its first
        // visit builds the parts.
        if (auto [at, added] = snapshot.held.try_emplace(game_id); added) at->second = game_view_parts(state, game_id);
    };
    snapshot.installed_ids.reserve(state.library.games.size());
    for (const auto& [game_id, installed] : state.library.games) {
        snapshot.installed_ids.push_back(game_id);
        hold(game_id);
    }
    for (const TaskRecord& task : state.tasks) hold(task.game_id);
    for (const auto& [game_id, finished] : state.finished) hold(game_id);
    for (const auto& [game_id, running] : state.running) hold(game_id);
    // Every listed game has a record, nearly always empty: only those that
    // revoke a revision are kept.
    for (const auto& [game_id, record] : state.library.security)
        if (!record.revoked.empty()) snapshot.library_revoked.emplace(game_id, record.revoked);
    return snapshot;
}

GameViewParts game_view_parts(const GameViewSnapshot& snapshot, std::string_view game_id) {
    std::string id(game_id);
    // Returns a copy, so the snapshot can be asked about the same game again.
    if (auto held = snapshot.held.find(id); held != snapshot.held.end()) return held->second;
    std::span<const std::uint64_t> revoked;
    if (auto record = snapshot.library_revoked.find(id); record != snapshot.library_revoked.end())
        revoked = record->second;
    const Catalog* catalog = snapshot.catalog.get();
    // A game that is not held had no task, library entry or process, so none of the earlier
    // branches of `game_state_of` could apply and both ways give the same state.
    const GameState state = offered_state(catalog, catalog_release(catalog, id), revoked, id);
    return {.game_id = std::move(id), .state = state, .installed = json::json_null(), .task = json::json_null()};
}

GameView build_game_view(const EngineState& state, std::string_view game_id) {
    return view_of(game_view_parts(state, game_id));
}

void set_task_phase(Engine& engine, std::string_view game_id, std::string_view phase, std::uint64_t bytes_done,
                    std::uint64_t bytes_total) {
    JsonValue view;
    {
        LockedState state = engine.lock();
        if (TaskRecord* task = find_task(*state, game_id)) {
            task->phase = std::string(phase);
            task->bytes_done = bytes_done;
            task->bytes_total = bytes_total;
            task->updated_at = engine.time.rfc3339_now();
        }
        // Saved while the lock is held, so no other holder can change the queue between this edit
        // and the write.
        save_tasks(engine.config.config_dir, state->tasks);
        view = build_game_view(*state, game_id);
    }
    engine.emit(net::kEventGameChanged, std::move(view));
}

void set_task_stage(Engine& engine, std::string_view game_id, InstallStage stage) {
    LockedState state = engine.lock();
    auto progress = state->progress.find(std::string(game_id));
    // A report for a game without a progress entry is dropped; indexing the map instead would
    // create one.
    if (progress == state->progress.end()) return;
    progress->second.stage = stage;
    if (stage == InstallStage::verify) progress->second.verify_started = engine.time.mono();
}

void update_task_progress(Engine& engine, std::string_view game_id, std::uint64_t bytes_done,
                          std::uint64_t bytes_total, std::optional<double> sample) {
    std::optional<JsonValue> view;
    {
        LockedState state = engine.lock();
        auto found = state->progress.find(std::string(game_id));
        if (found == state->progress.end()) return;
        TaskProgress& progress = found->second;
        if (sample) {
            // The first sample is taken whole, since blending it with 0 would start far too low.
            // Later, a speed of 1000 and a sample of 2000 give 0.2 * 2000 + 0.8 * 1000 = 1200;
            // with 6000 bytes left, that is 5 seconds.
            progress.speed = progress.speed == 0 ? *sample : 0.2 * *sample + 0.8 * progress.speed;
            // At 1 byte per second or less the time left is cleared, which also keeps the division
            // away from zero.
            if (progress.speed > 1.0) {
                // The counters are unsigned: if more is done than the total, a plain subtraction
                // would wrap to a huge number, so 0 is used.
                double left = bytes_done < bytes_total ? static_cast<double>(bytes_total - bytes_done) : 0.0;
                progress.eta_seconds = whole_u64(left / progress.speed);
            } else {
                progress.eta_seconds.reset();
            }
        }
        MonoTime now = engine.time.mono();
        // The two limits are independent: a report 300 ms after the last emit sends a view, but
        // saves only if 5 s have passed since the last save.
        bool emit = now - progress.last_emit >= kEmitInterval;
        if (emit) progress.last_emit = now;
        bool save = now - progress.last_save >= kSaveInterval;
        if (save) progress.last_save = now;
        // The counters are updated on every report that gets here, before the save and the view,
        // so both carry the latest values.
        if (TaskRecord* task = find_task(*state, game_id)) {
            task->bytes_done = bytes_done;
            task->bytes_total = bytes_total;
        }
        if (save) save_tasks(engine.config.config_dir, state->tasks);
        if (emit) view = build_game_view(*state, game_id);
    }
    if (view) engine.emit(net::kEventGameChanged, std::move(*view));
}

telemetry::EventProperties task_event_props(std::string_view game_id, std::string_view release_id,
                                            std::string_view version, std::string_view kind,
                                            telemetry::EventProperties extra) {
    telemetry::EventProperties props;
    props.reserve(4 + extra.size());
    props.emplace_back("game_id", json::make_json_string(game_id));
    props.emplace_back("release_id", json::make_json_string(release_id));
    props.emplace_back("version", json::make_json_string(version));
    props.emplace_back("kind", json::make_json_string(kind));
    // Pairs are appended without comparing keys, so a key in `extra` that repeats one of the four
    // above adds a second pair and replaces nothing.
    for (auto& pair : extra) props.push_back(std::move(pair));
    return props;
}

}  // namespace korvendil::engine
