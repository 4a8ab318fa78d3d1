// The launcher's shell with the benchmark page: prints "replied" once the
// page has had its first bridge reply.
#include <cstdio>
#include <unistd.h>

#include "main/app_context.hpp"
#include "main/run_app.hpp"

namespace korvendil::shell_bench {
const main::platform::AssetTable& bench_assets();
}

int main(int argc, char** argv) {
    using namespace korvendil;
    auto context = main::build_app_context(shell_bench::bench_assets(), main::compiled_build_settings());
    if (!context) return 1;
    main::RunAppParts parts;
    parts.commands = [](std::string name, json::JsonValue, main::platform::ReplyChannel reply) {
        if (name == "ping") return reply.resolve(json::make_json_string("pong"));
        if (name == "replied") {
            std::printf("replied\n");
            std::fflush(stdout);
            return reply.resolve(json::json_null());
        }
        main::platform::reject_unknown_command(reply, name);
    };
    auto config = main::shell_config_for(*context, std::move(parts));
    // Each run starts from the default window, whatever an earlier run saved.
    config.config_folder = std::string("/tmp/kv-shell-bench-") + std::to_string(::getpid());
    int status = main::platform::Shell::run(std::move(config), argc, argv);
    std::fflush(nullptr);
    _exit(status);
}
