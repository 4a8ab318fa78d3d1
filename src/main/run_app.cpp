/*
 * Start-up is a chain in which each step can end the process: the gamescope fix, the context built
 * on a helper thread, a check that it has a window and assets, then the shell. `run_app` turns
 * each failure before the shell into one line on standard error and exit status 1.
 * `shell_config_for` must come after the check, because it takes the first window without testing
 * for one.
 */
#include "main/run_app.hpp"

#include <cstdio>
#include <pthread.h>

namespace korvendil::main {

namespace {

// Shared by pointer between two threads without a lock: the caller reads `result` only after the
// join.
struct ContextJob {
    std::function<Result<AppContext>()> build;
    std::optional<Result<AppContext>> result;
};

void* run_context_job(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    // An exception leaving a thread's start routine would terminate the process, so one derived
    // from std::exception becomes a failed result instead.
    try {
        job->result = job->build();
    } catch (const std::exception& e) {
        job->result = fail(ErrorKind::unknown, std::string("contexte de l'application : ") + e.what());
    }
    return nullptr;
}

int fatal(std::string_view text) {
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    return 1;
}

}  // namespace

void single_instance_callback(platform::Shell& shell) { shell.bring_forward(); }

Result<AppContext> build_context_on_thread(std::function<Result<AppContext>()> build) {
    ContextJob job{std::move(build), std::nullopt};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return fail(ErrorKind::unknown, "fil du contexte : attributs indisponibles");
    int rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, run_context_job, &job);
    // Thread creation has finished with the attributes by now; destroying them before `rc` is
    // tested releases them on both outcomes.
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(ErrorKind::unknown, "fil du contexte : création impossible");
    // `job` lives in this stack frame, so the function must not return while the thread may still
    // write to it.
    pthread_join(thread, nullptr);
    if (!job.result) return fail(ErrorKind::unknown, "fil du contexte : aucun résultat");
    return std::move(*job.result);
}

platform::ShellConfig shell_config_for(const AppContext& context, RunAppParts parts) {
    platform::ShellConfig config;
    config.application_id = context.identifier;
    config.window = context.windows.front();
    config.assets = context.assets;
    config.content_security_policy = context.page_policy();
    config.icon = context.default_window_icon;
    config.startup_failure_prefix = "démarrage de KORVENDIL impossible : ";
#ifdef KV_DEVELOPER_EXTRAS
    config.developer_extras = true;
#endif
    // Registration order: single instance, window state (kept by the shell),
    // updater settings (in the context), the image scheme, the context, the
    // command handler, the setup step, the run events.
    config.on_second_instance = parts.on_second_instance ? std::move(parts.on_second_instance) : single_instance_callback;
    config.asset_scheme = std::move(parts.asset_scheme);
    config.commands = std::move(parts.commands);
    config.setup = std::move(parts.setup);
    config.on_run_event = std::move(parts.on_run_event);
    return config;
}

int run_app(int argc, char** argv, const platform::AssetTable& assets, RunAppParts parts, const EnvironmentAccess& env) {
    if (auto fixed = apply_gamescope_fix(env); !fixed) return fatal(errors::format_core_error(fixed.error()));

    // Capturing `assets` by reference holds because the call returns only once the thread has
    // ended.
    auto context = build_context_on_thread([&assets] { return build_app_context(assets, compiled_build_settings()); });
    if (!context) return fatal("démarrage de KORVENDIL impossible : " + errors::format_core_error(context.error()));
    if (context->windows.empty() || context->assets == nullptr)
        return fatal("démarrage de KORVENDIL impossible : contexte sans fenêtre");

    return platform::Shell::run(shell_config_for(*context, std::move(parts)), argc, argv);
}

}  // namespace korvendil::main
