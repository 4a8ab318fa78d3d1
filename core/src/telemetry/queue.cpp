/*
 * Keeps the pending events and sessions on disk between runs as a single JSON file. Saving builds
 * the whole queue from the locked state and replaces the file when its content differs. Loading
 * parses it back, filtering events through next_event_with_id and sessions through
 * read_session_record, so one malformed element doesn't cost the rest. Deletion serves both
 * disabled statistics and a file that no longer parses.
 */
#include "telemetry/queue.hpp"

#include <system_error>

#include "errors/core_error.hpp"
#include "fsutil/atomic_write.hpp"
#include "log/log.hpp"
#include "store/state_file.hpp"
#include "telemetry/internal/log_target.hpp"

namespace korvendil::telemetry {

namespace {

constexpr const char* kQueueFile = "telemetry-queue.json";

}  // namespace

void save_event_queue(const LockedTelemetry& locked) {
    const TelemetryContext& context = locked.context();
    const TelemetryState& state = locked.state();
    // Without this check, a save arriving after statistics were disabled would recreate the file
    // that finish_disabling_statistics deletes.
    if (!state.enabled) return;
    json::JsonValue::Array sessions;
    sessions.reserve(state.sessions.size());
    for (const auto& s : state.sessions) sessions.push_back(queued_session_json(s));
    auto queue = json::make_json_object({
        {"v", json::json_uint(1)},
        {"events", json::json_array(state.events)},
        {"sessions", json::JsonValue{std::move(sessions)}},
    });
    const std::filesystem::path path = context.config_dir / kQueueFile;
    // Callers save even when nothing changed, so comparing the serialized text first spares a
    // rewrite.
    if (store::state_file_holds(path, fsutil::json_state_text(queue))) return;
    auto written = fsutil::write_json_atomic(path, queue);
    if (!written)
        log::debug(kLogTarget, "file des statistiques non enregistrée : {}",
                   errors::format_core_error(written.error()));
}

// A caller walks the matches by passing the previous result plus one, as load_event_queue does; a
// start at or past the end gives none.
std::optional<std::size_t> next_event_with_id(const json::JsonValue::Array& events, std::size_t from) {
    for (std::size_t i = from; i < events.size(); ++i) {
        if (json::get_json_str(events[i], "id") && json::get_json_str(events[i], "type")) return i;
    }
    return std::nullopt;
}

void delete_event_queue(const std::filesystem::path& config_dir) {
    std::error_code ignored;
    std::filesystem::remove(config_dir / kQueueFile, ignored);
}

LoadedQueue load_event_queue(const std::filesystem::path& config_dir, bool enabled) {
    LoadedQueue loaded;
    if (!enabled) {
        delete_event_queue(config_dir);
        return loaded;
    }
    // The queue gets the same size cap as every other state file: it is read whole.
    auto bytes = store::read_state_bytes(config_dir / kQueueFile);
    if (!bytes) return loaded;
    auto parsed = json::parse_json_bytes(*bytes);
    if (!parsed) {
        delete_event_queue(config_dir);
        return loaded;
    }
    if (const auto* events = json::get_json_field(*parsed, "events"); events && events->as_array()) {
        const auto& list = *events->as_array();
        for (auto i = next_event_with_id(list, 0); i; i = next_event_with_id(list, *i + 1))
            loaded.events.push_back(list[*i]);
        // The cap comes after the filter, so invalid elements take no places. With 620 valid
        // events the first 120 go and the newest 500 stay in order.
        if (loaded.events.size() > kMaxQueuedEvents)
            loaded.events.erase(loaded.events.begin(),
                                loaded.events.end() - static_cast<std::ptrdiff_t>(kMaxQueuedEvents));
    }
    if (const auto* sessions = json::get_json_field(*parsed, "sessions"); sessions && sessions->as_array()) {
        for (const auto& element : *sessions->as_array())
            if (auto record = read_session_record(element)) loaded.sessions.push_back(std::move(*record));
    }
    return loaded;
}

}  // namespace korvendil::telemetry
