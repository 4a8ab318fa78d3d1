// The engine-event bridge: each engine event (0 to 7) becomes the page event
// of the same number, its payload passed on unchanged apart from the shell's
// key order. "game-exited" also brings window "main" forward first.
//
// It may be called from any thread at once and keeps no state of its own.
// Payloads reach the page as data through the shell's emission, never as
// script text.
#pragma once

#include <optional>
#include <string_view>

#include "json/json.hpp"
#include "net/event_sink.hpp"

namespace korvendil::main {

namespace platform {
class Shell;
}

// Where the bridge sends: the page's listeners and the window. Both are safe
// from any thread; the window request runs on the main thread.
class EventTarget {
public:
    virtual ~EventTarget() = default;
    virtual void emit(std::string_view event, const json::JsonValue& payload) = 0;
    // Restore, show and focus window "main"; nothing without the window.
    virtual void bring_main_window_forward() = 0;
};

// "catalog-updated", "net-status", "game-changed", "game-exited",
// "library-move", "news-updated", "community-updated", "presence-updated";
// none for any other number.
std::optional<std::string_view> page_event_name(unsigned kind);

// One event. Kind 3 carries {game_id, exit_code} (exit_code an integer, or
// null or absent without one) and goes to the page as {exit_code, game_id};
// the other kinds' payloads go through `to_shell_json`. Unknown kinds are dropped.
void forward_engine_event(EventTarget& target, unsigned kind, json::JsonValue payload);

// The target of the running shell: `Shell::emit`, and the window request
// posted to the main thread.
class ShellEventTarget final : public EventTarget {
public:
    explicit ShellEventTarget(platform::Shell& shell) : shell_(shell) {}
    void emit(std::string_view event, const json::JsonValue& payload) override;
    void bring_main_window_forward() override;

private:
    platform::Shell& shell_;
};

// The engine's event sink over a target that outlives the engine.
net::EventSink make_event_sink(EventTarget& target);

}  // namespace korvendil::main
