/*
 * Assembles the shared statistics context from the start-up configuration and the loaded counters,
 * events and sessions; no lock is taken, as no other thread can know the context before it is
 * returned.
 */
#include "telemetry/context.hpp"

namespace korvendil::telemetry {

std::shared_ptr<TelemetryContext> make_telemetry_context(TelemetryConfig config, bool enabled,
                                                          UsageCounters counters,
                                                          std::vector<json::JsonValue> events,
                                                          std::vector<SessionRecord> sessions) {
    auto ctx = std::make_shared<TelemetryContext>();
    ctx->config_dir = std::move(config.config_dir);
    ctx->upload_url = config.service_base + "/api/v1/telemetry";
    ctx->launcher_version = std::move(config.launcher_version);
    ctx->os_info = std::move(config.os_info);
    ctx->channel = std::move(config.channel);
    ctx->test = config.test;
    ctx->client = std::move(config.client);
    ctx->clock = std::move(config.clock);
    ctx->time = std::move(config.time);
    ctx->state.counters = std::move(counters);
    ctx->state.events = std::move(events);
    ctx->state.sessions = std::move(sessions);
    ctx->state.enabled = enabled;
    // Reads the clock through ctx->time because config.time has been moved from by now, so this
    // line must stay after that assignment.
    ctx->state.next_attempt = ctx->time.mono() + std::chrono::seconds(20);
    return ctx;
}

}  // namespace korvendil::telemetry
