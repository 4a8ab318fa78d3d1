// The feedback and creator commands: the technical part a report would
// carry, the report itself, a creator's page, and the opening of one of that
// creator's links, which the page names by the creator's slug and the link's
// index; the address itself stays in the engine's creators cache.
#pragma once

#include "commands/command_context.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::commands {

// The game id, when given, is passed as it is: it only looks up the installed version.
Result<json::JsonValue> get_feedback_tech_command(CommandCall& call);
Result<json::JsonValue> send_feedback_command(CommandCall& call);
Result<json::JsonValue> get_creator_command(CommandCall& call);
// Null, unknown "aucun lien pour ce créateur" for a creator not cached or an
// index out of range, unknown "adresse refusée", or the opener's failure.
Result<json::JsonValue> open_creator_link_command(CommandCall& call);

}  // namespace korvendil::commands
