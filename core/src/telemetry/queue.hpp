// The pending queue of events and sessions, kept in telemetry-queue.json until
// the uploader delivers it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "json/json.hpp"
#include "telemetry/context.hpp"
#include "telemetry/session.hpp"

namespace korvendil::telemetry {

inline constexpr std::size_t kMaxQueuedEvents = 500;
inline constexpr std::size_t kMaxQueuedSessions = 40;

// Writes telemetry-queue.json when statistics are enabled, unless it and its
// copy already hold this queue. A failure is only logged at debug level.
void save_event_queue(const LockedTelemetry& locked);

struct LoadedQueue {
    std::vector<json::JsonValue> events;
    std::vector<SessionRecord> sessions;
};

// The queue of the previous run. Disabled statistics delete the file; an
// unreadable file is left alone, an unparsable one deleted; invalid elements are
// skipped and only the last 500 events are kept.
LoadedQueue load_event_queue(const std::filesystem::path& config_dir, bool enabled);

// The position of the next element from `from` on that is a kept event (an
// object with a string id and a string type), or none.
std::optional<std::size_t> next_event_with_id(const json::JsonValue::Array& events, std::size_t from);

// Deletes telemetry-queue.json, ignoring a failure.
void delete_event_queue(const std::filesystem::path& config_dir);

}  // namespace korvendil::telemetry
