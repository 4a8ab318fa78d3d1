// The news and community-document commands: the current views, a pass
// against the service followed by the view, the marking of news as read, the
// report of a news event, and the opening of a news item's link, whose
// address the page never receives: it names the item by its id.
#pragma once

#include "commands/command_context.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::commands {

Result<json::JsonValue> get_news_command(CommandCall& call);
Result<json::JsonValue> refresh_news_command(CommandCall& call);
Result<json::JsonValue> mark_news_read_command(CommandCall& call);
Result<json::JsonValue> track_news_command(CommandCall& call);
Result<json::JsonValue> open_news_link_command(CommandCall& call);
Result<json::JsonValue> get_community_command(CommandCall& call);
Result<json::JsonValue> refresh_community_command(CommandCall& call);

}  // namespace korvendil::commands
