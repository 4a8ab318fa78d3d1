#include "commands/startup_commands.hpp"

#include <memory>

#include "commands/link_commands.hpp"
#include "commands/settings_commands.hpp"
#include "engine/catalog/catalog_sync.hpp"
#include "engine/catalog/diagnostics.hpp"
#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "engine/library/settings_changes.hpp"
#include "engine/news/news_view.hpp"
#include "engine_community/community_view.hpp"
#include "engine_live/presence.hpp"
#include "main/shell_json.hpp"
#include "updater/update_flow.hpp"

namespace korvendil::commands {

namespace {

// The document is shared, not copied: its text lives on with the reply even
// when another catalogue replaces it meanwhile.
json::JsonValue catalog_document(engine::Engine& engine) {
    const std::shared_ptr<const engine::Catalog> catalog = engine.lock()->catalog;
    return catalog ? engine::catalog_document_value(*catalog) : json::json_null();
}

// The views are made outside the lock, from what was read under it.
json::JsonValue displayed_games(engine::Engine& engine) {
    const engine::GameViewSnapshot snapshot = engine::read_game_views(*engine.lock());
    return json::json_array(engine::displayed_game_views(snapshot));
}

// Sets `key` in the object, in place of a member of that name or after the others.
void set_member(json::JsonValue& object, std::string_view key, json::JsonValue value) {
    auto* members = object.as_object();
    if (members == nullptr) return;
    for (auto& member : *members) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    members->push_back(json::JsonMember{std::string(key), std::move(value)});
}

}  // namespace

Result<json::JsonValue> bootstrap_command(CommandCall& call) {
    auto& engine = call.engine();
    json::JsonValue updater = updater::updater_status_json(*call.updater);
    // Each member reads the engine on its own: a change between two of them
    // shows in one member first, and the events that follow bring the page up to date.
    return json::make_json_object({
        {"edition", json::make_json_string("desktop")},
        {"os", json::make_json_string("linux")},
        {"app_version", json::make_json_string(engine.config.launcher_version)},
        {"system_locale", json::make_json_string(system_locale_of(engine))},
        {"settings", engine::settings_view(engine)},
        {"catalog", catalog_document(engine)},
        {"net", engine::net_status(engine)},
        {"games", displayed_games(engine)},
        {"news", engine::news::news_view(engine)},
        {"community", engine_community::community_view(engine)},
        {"presence", engine::presence_value_json(engine_live::presence_value(engine))},
        {"updater", std::move(updater)},
    });
}

Result<json::JsonValue> get_diagnostics_command(CommandCall& call) {
    auto& engine = call.engine();
    if (call.args.optional_flag("refresh").value_or(false)) engine::sync_catalog(engine, call.context.catalog_sync);
    json::JsonValue report = main::to_shell_json(engine::diagnostics_json(engine));
    set_member(report, "edition", json::make_json_string("desktop"));
    set_member(report, "distribution", json::make_json_string(kProductSiteHost));
    if (call.context.install_kind) {
        if (auto kind = call.context.install_kind()) set_member(report, "package", json::make_json_string(*kind));
    }
    if (call.context.os_info) {
        auto os = call.context.os_info();
        set_member(report, "os", json::make_json_object({
                                     {"family", json::make_json_string(os.os)},
                                     {"build", json::json_uint(os.os_build)},
                                     {"arch", json::make_json_string(os.arch)},
                                 }));
    }
    return report;
}

}  // namespace korvendil::commands
