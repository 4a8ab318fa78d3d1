// The answer to one call of the page. Every copy refers to the same call; the
// first answer counts and later ones are ignored. When the last copy goes
// without an answer (the work ended on a fault, or was never run), the call is
// rejected with {code "unknown", message "opération interrompue"}, so that every
// call is answered exactly once. Answers may be given from any thread; the
// channel's delivery function decides where they go (the bridge posts them to
// the main thread).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "errors/core_error.hpp"
#include "json/json.hpp"

namespace korvendil::main::platform {

class ReplyChannel {
public:
    // Receives (true, value) for a reply, (false, error) for a rejection, once.
    using Deliver = std::function<void(bool ok, json::JsonValue value)>;

    explicit ReplyChannel(Deliver deliver);

    void resolve(json::JsonValue value) const;
    // Rejects with a JSON value: the object {code, message} of a core failure,
    // or a plain text for the shell's own refusals.
    void reject(json::JsonValue error) const;
    // Rejects with {code, message}.
    void reject(const errors::CoreError& error) const;

    // Whether an answer was given already (through any copy).
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The refusal of a command name that nobody handles: the text "Command {name} not found".
void reject_unknown_command(const ReplyChannel& reply, std::string_view name);

}  // namespace korvendil::main::platform
