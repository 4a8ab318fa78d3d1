// Usage events: one JSON object {id, type, at, properties…} per thing that
// happened, queued until the uploader sends it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/core_error.hpp"
#include "json/json.hpp"
#include "telemetry/context.hpp"

namespace korvendil::telemetry {

using EventProperties = std::vector<std::pair<std::string, json::JsonValue>>;

// Queues one event (dropping the oldest past 500) and saves the queue. Takes
// the statistics lock itself; does nothing while statistics are disabled.
void record_event(TelemetryContext& context, std::string_view type, EventProperties properties);

// The coarse reason an error code is reported as ("network", "archive", "other"…).
const char* telemetry_reason_for_kind(errors::ErrorKind kind);

}  // namespace korvendil::telemetry
