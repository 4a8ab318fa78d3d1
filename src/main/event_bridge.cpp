/*
 * Turns numbered engine events into named page events and sends them to a target. The sink made
 * here passes each event to forward_engine_event, which drops unknown numbers, rebuilds the
 * payload of a finished game and converts the others to the shell's JSON. The shell's own target
 * emits at once on the calling thread but only queues the window request.
 */
#include "main/event_bridge.hpp"

#include <array>

#include "main/platform/main_thread.hpp"
#include "main/platform/shell.hpp"
#include "main/shell_json.hpp"

namespace korvendil::main {

namespace {

// The position is the event number, so reordering entries would rename events.
constexpr std::array<std::string_view, 8> kPageEvents = {
    "catalog-updated", "net-status",        "game-changed",     "game-exited",
    "library-move",    "news-updated",      "community-updated", "presence-updated",
};

// The exit code as the page receives it: a signed integer, or null.
json::JsonValue exit_code_of(const json::JsonValue& payload) {
    const json::JsonValue* code = json::get_json_field(payload, "exit_code");
    if (code == nullptr) return json::json_null();
    if (const auto* n = code->as_int()) return json::json_int(*n);
    // An unsigned code is kept only if it fits a signed 64-bit integer: 5 stays 5,
    // 9223372036854775808 becomes null.
    if (const auto* u = code->as_uint(); u && *u <= static_cast<std::uint64_t>(INT64_MAX))
        return json::json_int(static_cast<std::int64_t>(*u));
    return json::json_null();
}

json::JsonValue game_exited_payload(const json::JsonValue& payload) {
    json::JsonValue::Object members;
    members.push_back({"exit_code", exit_code_of(payload)});
    // A missing game_id is sent as an empty string, so both keys are present.
    members.push_back({"game_id", json::make_json_string(json::get_json_str(payload, "game_id").value_or(""))});
    return json::JsonValue{std::move(members)};
}

}  // namespace

std::optional<std::string_view> page_event_name(unsigned kind) {
    if (kind >= kPageEvents.size()) return std::nullopt;
    return kPageEvents[kind];
}

void forward_engine_event(EventTarget& target, unsigned kind, json::JsonValue payload) {
    auto name = page_event_name(kind);
    if (!name) return;
    if (kind == net::kEventGameExited) {
        target.bring_main_window_forward();
        target.emit(*name, game_exited_payload(payload));
        return;
    }
    json::JsonValue shell_value = to_shell_json(payload);
    payload = json::JsonValue{};  // the core value is released before the emission
    target.emit(*name, shell_value);
}

void ShellEventTarget::emit(std::string_view event, const json::JsonValue& payload) { shell_.emit(event, payload); }

void ShellEventTarget::bring_main_window_forward() {
    // Captures the shell's address rather than this target, so the shell must still exist when the
    // posted task runs.
    platform::post_to_main_thread([shell = &shell_] { shell->bring_forward(); });
}

net::EventSink make_event_sink(EventTarget& target) {
    return [&target](unsigned kind, json::JsonValue payload) { forward_engine_event(target, kind, std::move(payload)); };
}

}  // namespace korvendil::main
