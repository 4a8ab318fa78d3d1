// The launcher's shell with the command layer over an engine without network,
// and the dispatch benchmark page. "ping" is answered by the shell's handler
// itself (the bare round trip); every other name goes through the dispatch.
// Prints "dispatch bare=… inline=… pool=…" (milliseconds) once the page reports.
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "commands/dispatch.hpp"
#include "engine/engine.hpp"
#include "main/app_context.hpp"
#include "main/run_app.hpp"
#include "testing/engine/engine_fixture.hpp"

namespace korvendil::dispatch_bench {
const main::platform::AssetTable& bench_assets();
}

int main(int argc, char** argv) {
    using namespace korvendil;
    auto context = main::build_app_context(dispatch_bench::bench_assets(), main::compiled_build_settings());
    if (!context) return 1;

    const std::filesystem::path home = std::string("/tmp/kv-dispatch-bench-") + std::to_string(::getpid());
    auto app = std::make_shared<main::AppState>();
    app->engine = engine::make_engine(engine::testing::test_config(home), {}, engine::EngineServices{.client = nullptr});
    app->logs_dir = home / "logs";

    static main::ManagedState state;
    state.manage(app);
    static commands::CommandRuntime runtime(0, 16);  // as the launcher: the shell's pool threads carry the tasks
    static commands::CommandContext commands_context;
    commands_context.state = &state;
    commands_context.runtime = &runtime;
    auto dispatch = commands::make_command_handler(commands_context);

    main::RunAppParts parts;
    parts.commands = [dispatch, home](std::string name, json::JsonValue args, main::platform::ReplyChannel reply) {
        if (name == "ping") return reply.resolve(json::make_json_string("pong"));
        if (name == "report") {
            auto number = [&](const char* key) {
                const auto* value = json::get_json_field(args, key);
                if (value == nullptr) return -1.0;
                if (const auto* f = value->as_float()) return *f;
                if (const auto* u = value->as_uint()) return static_cast<double>(*u);
                return -1.0;
            };
            std::printf("dispatch bare=%.4f inline=%.4f pool=%.4f\n", number("bare"), number("inline"), number("pool"));
            std::fflush(stdout);
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
            _exit(0);
        }
        dispatch(std::move(name), std::move(args), std::move(reply));
    };
    auto shell_config = main::shell_config_for(*context, std::move(parts));
    shell_config.config_folder = home / "window";
    int status = main::platform::Shell::run(std::move(shell_config), argc, argv);
    std::fflush(nullptr);
    _exit(status);
}
