/*
 * Passes the news and community commands on to their engine modules and answers with the resulting
 * view, or with null for a tracked event. Opening a news link is the one flow with a step of its
 * own: the id is resolved to an address under the engine lock, and `open_held_address` then checks
 * and opens it.
 */
#include "commands/news_commands.hpp"

#include <optional>
#include <string>

#include "commands/held_link.hpp"
#include "engine/engine.hpp"
#include "engine/news/news_events.hpp"
#include "engine/news/news_sync.hpp"
#include "engine/news/news_view.hpp"
#include "engine_community/community_sync.hpp"
#include "engine_community/community_view.hpp"

namespace korvendil::commands {

namespace {

// The link of the item with that id in the held feed; none without a feed,
// without such an item, or for an item without a link.
std::optional<std::string> held_news_link(engine::Engine& engine, std::string_view news_id) {
    // Held until the return: `item` points into the feed, so the link is copied out before another
    // thread can replace the feed.
    auto state = engine.lock();
    if (!state->news) return std::nullopt;
    const engine::NewsItem* item = engine::news::find_news_item(state->news->items, news_id);
    return item != nullptr ? item->link : std::nullopt;
}

}  // namespace

Result<json::JsonValue> get_news_command(CommandCall& call) { return engine::news::news_view(call.engine()); }

Result<json::JsonValue> refresh_news_command(CommandCall& call) {
    // No outcome is examined here, so the command answers with the held view whatever the pass
    // achieved.
    engine::news::sync_news(call.engine());
    return engine::news::news_view(call.engine());
}

Result<json::JsonValue> mark_news_read_command(CommandCall& call) {
    return engine::news::mark_news_read(call.engine(), call.args.texts("ids"), call.args.optional_flag("all"));
}

Result<json::JsonValue> track_news_command(CommandCall& call) {
    // A failed report leaves here with its error; null is answered only on success.
    TRY(engine::news::track_news(call.engine(), call.args.text("news_id"), call.args.text("action")));
    return json::json_null();
}

Result<json::JsonValue> open_news_link_command(CommandCall& call) {
    auto& engine = call.engine();
    // The lookup has released the engine lock by the time the opener is started.
    return open_held_address(engine, held_news_link(engine, call.args.text("news_id")),
                             "aucun lien pour cette annonce");
}

Result<json::JsonValue> get_community_command(CommandCall& call) {
    return engine_community::community_view(call.engine());
}

Result<json::JsonValue> refresh_community_command(CommandCall& call) {
    engine_community::sync_community(call.engine());
    return engine_community::community_view(call.engine());
}

}  // namespace korvendil::commands
