// The trailer of a catalogue game, which the page opens in the desktop's
// browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvendil::engine {

class Engine;

// The game's trailer address from the catalogue in use: none without a
// catalogue, for a game it does not list, for a game without a trailer, and
// for an address that is not a plain https address (`is_valid_https_url`),
// which is never handed to the opener.
std::optional<std::string> find_trailer_url(Engine& engine, std::string_view game_id);

}  // namespace korvendil::engine
