/*
 * Runs the two self-update commands by fetching the flow's shared object from managed state and
 * passing it, with the call's updater handle, to the update flow.
 */
#include "commands/updater_commands.hpp"

#include "updater/update_flow.hpp"

namespace korvendil::commands {

namespace {

// Null when the call carries no managed state or nothing of that type is registered.
std::shared_ptr<updater::UpdaterApp> updater_app(const CommandCall& call) {
    return call.context.state ? call.context.state->get<updater::UpdaterApp>() : nullptr;
}

}  // namespace

Result<json::JsonValue> updater_check_command(CommandCall& call) {
    auto app = updater_app(call);
    if (!app) return updater::updater_status_json(*call.updater);
    return updater::updater_check(*app, *call.updater);
}

Result<json::JsonValue> updater_install_command(CommandCall& call) {
    auto app = updater_app(call);
    if (!app) return updater::updater_status_json(*call.updater);
    return updater::updater_install(*app, *call.app, *call.updater);
}

}  // namespace korvendil::commands
