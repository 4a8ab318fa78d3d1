// One call of the page as the command layer receives it: the command name,
// its payload (a JSON object of arguments, or raw bytes), and the channel
// through which it is answered once.
#pragma once

#include <string>
#include <variant>

#include "json/json.hpp"
#include "main/platform/reply_channel.hpp"

namespace korvendil::commands {

// A payload sent as raw bytes instead of a JSON object of arguments.
struct BytesPayload {
    std::string bytes;
};

using Payload = std::variant<json::JsonValue, BytesPayload>;

struct PageRequest {
    std::string name;
    Payload payload;
    main::platform::ReplyChannel reply;
};

}  // namespace korvendil::commands
