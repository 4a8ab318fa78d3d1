/*
 * Adapts chat and presence calls to the engine_live functions: each handler takes the engine and
 * any decoded arguments from the CommandCall, makes one call and returns its result unchanged,
 * apart from presence, which is first converted to JSON. No state is kept here, and the argument
 * keys must match the specs the call was decoded with.
 */
#include "commands/chat_commands.hpp"

#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/online_records.hpp"
#include "engine_live/chat.hpp"
#include "engine_live/presence.hpp"

namespace korvendil::commands {

Result<json::JsonValue> chat_feed_command(CommandCall& call) { return engine_live::chat_feed(call.engine()); }

Result<json::JsonValue> chat_post_command(CommandCall& call) {
    auto game_id = call.args.optional_text("game_id");
    // The view points into game_id, which therefore has to stay alive until chat_post returns;
    // with no id it stays empty.
    std::optional<std::string_view> game;
    if (game_id) game = *game_id;
    return engine_live::chat_post(call.engine(), call.args.text("template"), game);
}

Result<json::JsonValue> chat_report_command(CommandCall& call) {
    return engine_live::chat_report(call.engine(), call.args.text("message_id"), call.args.text("reason"));
}

Result<json::JsonValue> chat_block_command(CommandCall& call) {
    return engine_live::chat_block(call.engine(), call.args.text("message_id"));
}

Result<json::JsonValue> chat_blocks_command(CommandCall& call) { return engine_live::chat_blocks(call.engine()); }

Result<json::JsonValue> chat_unblock_command(CommandCall& call) {
    return engine_live::chat_unblock(call.engine(), call.args.text("block_id"));
}

Result<json::JsonValue> chat_me_command(CommandCall& call) { return engine_live::chat_me(call.engine()); }

Result<json::JsonValue> chat_set_pseudonym_command(CommandCall& call) {
    return engine_live::chat_set_pseudonym(call.engine(), call.args.text("pseudonym"));
}

Result<json::JsonValue> chat_delete_profile_command(CommandCall& call) {
    return engine_live::chat_delete_profile(call.engine());
}

Result<json::JsonValue> get_presence_command(CommandCall& call) {
    // presence_value cannot fail at this level: its value goes straight into the JSON conversion.
    return engine::presence_value_json(engine_live::presence_value(call.engine()));
}

}  // namespace korvendil::commands
