// A player's score of a game, 0 to 5, or its withdrawal: checked, sent to the
// service, and kept locally (the player's ratings and the game's summary in
// the held community document) only once the service accepted it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine_community {

// Highest score a player can give.
inline constexpr std::uint8_t kMaxScore = 5;

// The rating request {score, played: true, platform: "linux"[, game_version]}
// as compact JSON; `installed_version` is sent only when it is a valid version.
std::string rating_request_body(std::optional<std::uint8_t> score,
                                const std::optional<std::string>& installed_version);

// Sets (or, with no score, takes back) the player's score of the game. A
// malformed game id is invalid_path "identifiant de jeu invalide", a score
// above 5 unknown "note invalide (0 à 5)". Ratings switched off by the
// community document give the failed reply `disabled`, a score for a game
// never played `play_first`, and a refusal of the service its failed reply;
// nothing changes locally then. On success the score is stored (or removed),
// the service's new summary of the game, when it sent a usable one, goes into
// the held document, community.json is saved, "community-updated" is sent
// with the view, and the reply is {ok: true, community: view}. The engine
// lock is never held during the request.
Result<json::JsonValue> set_game_rating(engine::Engine& engine, std::string_view game_id,
                                        std::optional<std::uint8_t> score);

}  // namespace korvendil::engine_community
