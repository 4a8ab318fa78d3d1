// The self-update commands: `updater_check` runs one update cycle to its end,
// `updater_install` installs a ready package (or opens the download page, or
// says why it must wait). Both reply the updater status and never reject.
#pragma once

#include "commands/command_context.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::commands {

// The flow's parts are the `updater::UpdaterApp` registered as managed state
// by the setup step; without it both reply the status as it is.
Result<json::JsonValue> updater_check_command(CommandCall& call);
Result<json::JsonValue> updater_install_command(CommandCall& call);

}  // namespace korvendil::commands
