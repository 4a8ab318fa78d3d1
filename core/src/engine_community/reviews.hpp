// A player's review of a game they played: the form's checks, its
// publication and its withdrawal (optionally with the player's score). The
// score is not part of the form: a review carries the player's current
// rating of the game.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "community/refusal.hpp"
#include "engine/engine.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine_community {

// Nickname and text lengths, in characters.
inline constexpr std::size_t kMinNicknameChars = 2;
inline constexpr std::size_t kMaxReviewNicknameChars = 32;
inline constexpr std::size_t kMinReviewBodyChars = 10;
inline constexpr std::size_t kMaxReviewBodyChars = 2000;

// The text when it is exactly "windows", "linux" or "steamdeck"; else none.
std::optional<std::string_view> review_platform_value(std::optional<std::string_view> text);
// The text when it is exactly "lt1h", "1to5h", "5to20h" or "gt20h"; else none.
std::optional<std::string_view> review_playtime_value(std::optional<std::string_view> text);

// The checked review form, as it is sent.
struct ReviewForm {
    std::string nickname;
    std::string body;
    std::string language;        // "fr" or "en"
    json::JsonValue experience;  // {platform, playtime, controller} as given, or null
};

// Reads the page's `review` object, stopping at the first refused member:
// the nickname (2 to 32 characters, one line), the body (10 to 2000, several
// lines), the language ("fr" or "en" when it is a string; "fr" otherwise)
// and the experience (null, or an object whose members, when not null, are
// an accepted platform, an accepted play time and a boolean controller).
// A refusal is `invalid` naming that one field.
std::expected<ReviewForm, community::CommunityRefusal> read_review_form(const json::JsonValue& review);

// {nickname, body, rating, experience, language} as compact JSON.
std::string review_request_body(const ReviewForm& form, std::optional<std::uint8_t> rating);

// Publishes a review of a played game. A malformed game id is invalid_path
// "identifiant de jeu invalide"; reviews switched off give `disabled`, a game
// never played `play_first`, a refused form member `invalid` naming it, and
// a refusal of the service its failed reply, with nothing changed locally.
// On success the nickname is remembered and, when the service named the new
// review's id, the review is recorded; community.json is saved,
// "community-updated" sent, and the reply is {ok: true, community: view}.
Result<json::JsonValue> submit_review(engine::Engine& engine, std::string_view game_id,
                                      const json::JsonValue& review);

// Withdraws the player's review of the game: asks the service when a
// community key exists (an installation that never acted has nothing to
// withdraw and sends nothing), then forgets the local record. With
// `remove_rating` and a stored score, the score is taken back too; when that
// fails its error or failed reply is returned, the review staying withdrawn
// and "community-updated" still sent for it.
Result<json::JsonValue> withdraw_review(engine::Engine& engine, std::string_view game_id, bool remove_rating);

}  // namespace korvendil::engine_community
