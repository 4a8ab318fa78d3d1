// The launcher program.
#include <cstdio>
#include <unistd.h>

#include "commands/launcher_commands.hpp"
#include "commands/link_commands.hpp"
#include "main/embedded_page.hpp"
#include "main/exit_handler.hpp"
#include "main/file_logger.hpp"
#include "main/image_scheme.hpp"
#include "main/run_app.hpp"
#include "main/setup_app.hpp"
#include "updater/shell_updater.hpp"

int main(int argc, char** argv) {
    using namespace korvendil::main;
    namespace json = korvendil::json;
    const auto& assets = embedded_page_assets();
    auto context = build_app_context(assets, compiled_build_settings());
    std::string version = context ? context->version : std::string();

    // The image scheme lives as long as the process: its request threads may outlive the loop.
    static auto* images = new std::shared_ptr<ImageScheme>(
        std::make_shared<ImageScheme>([] { return managed_state().get<AppState>(); }));

    RunAppParts parts;
    parts.asset_scheme = (*images)->handler();
    json::JsonValue plugins = context ? context->plugins : json::json_null();
    parts.commands = korvendil::commands::launcher_commands().handler();
    parts.setup = [version, plugins](platform::Shell& shell) {
        korvendil::commands::launcher_commands().attach(shell);
        SetupParts setup = shell_setup_parts(shell, version);
        setup.start_update_loop = korvendil::updater::update_loop_starter(korvendil::updater::make_shell_updater_app(
            shell, plugins, version, std::string(korvendil::commands::kProductSiteHost)));
        return setup_app(setup);
    };
    parts.on_run_event = [](platform::RunEvent event) { on_run_event(managed_state(), event); };
    int status = run_app(argc, argv, assets, std::move(parts));
    // The logger, the pool and the transport stay alive until the process ends:
    // threads may still use them, so no global is destroyed. The log is written
    // without buffering; the standard streams are flushed here.
    flush_installed_logger();
    std::fflush(nullptr);
    _exit(status);
}
