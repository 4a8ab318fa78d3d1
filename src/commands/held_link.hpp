// Links the page names without ever seeing them: a news item's link by the
// item's id, a creator's link by the creator's slug and the link's index. The
// address comes from what the core holds and is checked once more before it
// reaches the desktop's opener.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine {
class Engine;
}

namespace korvendil::commands {

// Whether a held address may go to the opener: "https://" and more, none of
// the characters double quote, '<', '>', space, backslash and single quote,
// and a plain https address as the core's address rule reads it.
bool held_address_accepted(std::string_view address);

// Opens `address`: unknown `missing` when there is none, unknown "adresse
// refusée" when it is not accepted, else null or the opener's start failure
// under the context "ouverture du lien".
Result<json::JsonValue> open_held_address(engine::Engine& engine, const std::optional<std::string>& address,
                                          std::string_view missing);

}  // namespace korvendil::commands
