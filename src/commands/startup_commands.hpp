// The start-up snapshot that the page shows first, and the diagnostics that
// the settings view lists, optionally after one catalogue pass.
#pragma once

#include "commands/command_context.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::commands {

// The twelve members, gathered in this order, each engine member under a
// short hold of the engine lock of its own: updater (first), edition, os,
// app_version, system_locale, settings, catalog, net, games, news,
// community, presence.
Result<json::JsonValue> bootstrap_command(CommandCall& call);

// `diagnostics_json` (after `sync_catalog` when "refresh" is true) with
// "edition" "desktop", "distribution", "package" when the install kind is
// known and "os" {family, build, arch} set over the engine's members.
Result<json::JsonValue> get_diagnostics_command(CommandCall& call);

}  // namespace korvendil::commands
