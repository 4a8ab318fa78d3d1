/*
 * Connects the feedback and creator commands to engine_community. The two feedback handlers also
 * pass on the context's os_info function, so the system details come from whatever the context
 * supplies. Opening a link takes two steps, a lookup in the cache and then open_held_address.
 */
#include "commands/feedback_commands.hpp"

#include <optional>
#include <string_view>

#include "commands/held_link.hpp"
#include "engine/engine.hpp"
#include "engine_community/creator_profile.hpp"
#include "engine_community/feedback.hpp"

namespace korvendil::commands {

Result<json::JsonValue> get_feedback_tech_command(CommandCall& call) {
    auto game_id = call.args.optional_text("game_id");
    std::optional<std::string_view> game;
    // A view into game_id, which must outlive the call below.
    if (game_id) game = *game_id;
    return engine_community::feedback_tech_info(call.engine(), game, call.context.os_info);
}

Result<json::JsonValue> send_feedback_command(CommandCall& call) {
    return engine_community::submit_feedback(call.engine(), call.args.json("feedback"), call.context.os_info);
}

Result<json::JsonValue> get_creator_command(CommandCall& call) {
    return engine_community::get_creator_profile(call.engine(), call.args.text("slug"));
}

Result<json::JsonValue> open_creator_link_command(CommandCall& call) {
    auto& engine = call.engine();
    // The page sends only a slug and an index, never an address, so it can open nothing but a link
    // the engine already holds.
    auto address = engine_community::cached_creator_link(engine, call.args.text("slug"),
                                                         static_cast<std::size_t>(call.args.number("index")));
    return open_held_address(engine, address, "aucun lien pour ce créateur");
}

}  // namespace korvendil::commands
