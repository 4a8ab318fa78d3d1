// The rating, review and report commands of a game's screen. Each hands its
// community operation to the blocking pool and answers its `ServiceReply`,
// successful or failed; only a malformed argument rejects.
#pragma once

#include "commands/command_context.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::commands {

// An absent or null score takes the player's score back.
Result<json::JsonValue> rate_game_command(CommandCall& call);
// An absent page, or page 0, is the first page.
Result<json::JsonValue> get_reviews_command(CommandCall& call);
Result<json::JsonValue> submit_review_command(CommandCall& call);
// An absent or null `remove_rating` keeps the score.
Result<json::JsonValue> withdraw_review_command(CommandCall& call);
Result<json::JsonValue> report_review_command(CommandCall& call);

}  // namespace korvendil::commands
