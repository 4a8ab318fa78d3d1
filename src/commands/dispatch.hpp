// The dispatch of the page's calls: an exact match of the name against the
// command table, then one detached task per call that looks up the managed
// state, decodes the arguments, runs the work in the command's mode and
// answers once: a result through `to_shell_json`, a core failure through
// `to_shell_error`, the shell's own refusals as plain texts.
#pragma once

#include "commands/command_context.hpp"
#include "commands/request.hpp"
#include "commands/table.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"
#include "main/platform/shell.hpp"

namespace korvendil::commands {

// True after the call's task was started, for a name of the table whose
// command this build carries; false (the request released unanswered, for
// the shell to refuse) for any other name. Never blocks and never answers.
bool dispatch_command(const CommandContext& context, PageRequest request);

// Starts the row's task for the request, detached on a worker.
void start_command_task(const CommandContext& context, const CommandRow& row, PageRequest request);

// The rejection {code, message} of a core failure, in the shell's key order.
json::JsonValue to_shell_error(CoreError error);

// The shell's text for a managed state that is not registered.
std::string missing_state_text(std::string_view parameter, std::string_view command);

// The shell's command handler over `context` (which must outlive it): every
// call is dispatched, and a name nobody handles is refused with "Command {} not found".
main::platform::CommandHandler make_command_handler(const CommandContext& context);

}  // namespace korvendil::commands
