// The chat and presence commands. The nine chat commands run their chat
// operation on the blocking pool and always answer its `ServiceReply`: a
// refused argument, a refusal of the service or a network failure is a
// failed reply, never a rejection. `get_presence` answers the current
// presence value at once.
#pragma once

#include "commands/command_context.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::commands {

Result<json::JsonValue> chat_feed_command(CommandCall& call);
// An absent or null game id posts without a game.
Result<json::JsonValue> chat_post_command(CommandCall& call);
Result<json::JsonValue> chat_report_command(CommandCall& call);
Result<json::JsonValue> chat_block_command(CommandCall& call);
Result<json::JsonValue> chat_blocks_command(CommandCall& call);
Result<json::JsonValue> chat_unblock_command(CommandCall& call);
Result<json::JsonValue> chat_me_command(CommandCall& call);
Result<json::JsonValue> chat_set_pseudonym_command(CommandCall& call);
Result<json::JsonValue> chat_delete_profile_command(CommandCall& call);
Result<json::JsonValue> get_presence_command(CommandCall& call);

}  // namespace korvendil::commands
