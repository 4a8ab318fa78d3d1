// The launcher tests' program: the real setup step, image scheme, event
// bridge and exit handling, run against the HTTPS test service (started in
// this process) with the launcher test page. It prints one line per check
// ("PASS name" or "FAIL name detail"); exit status 0 when every check passed.
//
//   launcher_probe start            start, catalogue to the page, window closed
//   launcher_probe signal           the same, ended by SIGTERM
//   launcher_probe presence-stall   a presence service that never answers
//
// HOME must name an empty temporary folder; XDG variables are cleared.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "json/json.hpp"
#include "main/app_context.hpp"
#include "main/exit_handler.hpp"
#include "main/image_scheme.hpp"
#include "main/platform/main_thread.hpp"
#include "main/run_app.hpp"
#include "main/setup_app.hpp"
#include "service/demo_catalog.hpp"
#include "service/test_service.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::launcher_probe {
const main::platform::AssetTable& probe_assets();
}

namespace {

using namespace korvendil;
namespace fs = std::filesystem;
using main::platform::ReplyChannel;
using main::platform::Shell;

// Counts both the results reported by the page and the checks made in main(), and decides the exit
// status.
std::atomic<int> g_failures{0};
std::atomic<int> g_checks{0};
// Set by the setup step inside run_app, so end_run may use it only after that step has run.
Shell* g_shell = nullptr;
std::string g_scenario;
// Taken when the end of the run is requested and read after run_app returns; the difference is the
// time the exit took.
std::chrono::steady_clock::time_point g_quit_at;

// Each line is flushed at once, because the process ends through _Exit, which does not write out
// what stdio still holds.
void check(const std::string& name, bool ok, const std::string& detail = {}) {
    ++g_checks;
    if (!ok) ++g_failures;
    std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", name.c_str(), detail.empty() ? "" : " ", detail.c_str());
    std::fflush(stdout);
}

// Starts the end of the run on the main thread. The clock is read first so that the measured time
// includes the whole exit, whether it begins with a signal or with quit().
void end_run() {
    g_quit_at = std::chrono::steady_clock::now();
    if (g_scenario == "signal") {
        ::kill(::getpid(), SIGTERM);
        return;
    }
    g_shell->quit();
}

// Answers the commands of the test page. "report" turns a result from the page into a check, and
// "catalog_seen" shows that the catalogue has arrived and starts the end of the run.
main::platform::CommandHandler probe_commands() {
    return [](std::string name, json::JsonValue args, ReplyChannel reply) {
        if (name == "report") {
            // The result passes only if "ok" is present, is a boolean and is true. A missing or
            // mistyped field therefore counts as a failure.
            const json::JsonValue* ok = json::get_json_field(args, "ok");
            check(json::copy_json_str(args, "name").value_or("?"), ok && ok->as_bool() && *ok->as_bool(),
                  json::copy_json_str(args, "detail").value_or(""));
            return reply.resolve(json::json_null());
        }
        if (name == "listening") return reply.resolve(json::json_null());
        if (name == "catalog_seen") {
            // The end is posted and not run here, so the handler can go on to answer the page.
            main::platform::post_to_main_thread(end_run);
            return reply.resolve(json::json_null());
        }
        main::platform::reject_unknown_command(reply, name);
    };
}

std::string file_text(const fs::path& path) { return test::read_file(path); }

// With the error_code form, a folder that cannot be read gives an empty range, so the result is
// false and nothing is thrown.
bool any_entry_starts_with(const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().starts_with(prefix)) return true;
    return false;
}

// Returns 0 when the path cannot be read, which then fails the check for owner access.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// What the run left on disk, checked after the loop and the exit steps ended.
void check_state_on_disk(const fs::path& home) {
    // These are the default places under HOME; they apply because main() removed the XDG
    // variables.
    const fs::path config = home / ".config/korvendil";
    const fs::path logs = home / ".local/state/korvendil/logs";
    for (const fs::path& folder : {config, home / ".cache/korvendil", home / ".cache/korvendil/images", logs})
        check("folder " + folder.lexically_relative(home).string(), fs::is_directory(folder));
    // The detail is printed in decimal: a mode of 0700 shows as 448.
    check("logs-folder-mode", (mode_of(logs) & 0700) == 0700, std::to_string(mode_of(logs)));
    std::string log = file_text(logs / "launcher.log");
    check("start-line", log.find(" INFO  KORVENDIL 1.8.0 (desktop) démarre\n") != std::string::npos, log.substr(0, 200));
    check("stop-line", log.find(" INFO  KORVENDIL s'arrête\n") != std::string::npos);
    // Only the start of the name is compared, as the rest of it is not fixed here.
    check("damaged-settings-set-aside", any_entry_starts_with(config, "settings.json.corrompu-"));
    check("tasks-file", fs::exists(config / "tasks.json"));
    check("catalogue-cached", file_text(home / ".cache/korvendil/catalog.json").find("lanterne-des-marees") != std::string::npos);
    // What the page wrote to the log: origins and directive names only.
    check("violation-line", log.find(" WARN  politique de contenu : img-src a bloqué https://127.0.0.1:9\n") != std::string::npos);
    // The directive appears as "autre" here, where the line above has "img-src": an unexpected
    // name sent by the page is replaced and not copied into the log.
    check("forged-violation-line", log.find(" WARN  politique de contenu : autre a bloqué https://a.example\n") != std::string::npos);
    check("no-page-text-in-log", log.find("secret-de-page") == std::string::npos && log.find("faux") == std::string::npos);
    std::size_t first_screens = 0;
    for (std::size_t at = log.find("premier écran de la page affiché"); at != std::string::npos;
         at = log.find("premier écran de la page affiché", at + 1))
        ++first_screens;
    check("first-screen-line-once", first_screens == 1, std::to_string(first_screens));
    bool presence_line = log.find("présence : fermeture non confirmée") != std::string::npos;
    // The line is required only where the presence service stalls; in the other scenarios its
    // presence or absence is not judged.
    if (g_scenario == "presence-stall") check("presence-unconfirmed-line", presence_line);
}

}  // namespace

// Prepares HOME and the service, runs the launcher until the page or a signal ends it, then checks
// what is left. Status 2 means a missing scenario or HOME, and 1 a failed check or a time-out.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_scenario = argv[1];
    const char* home_text = std::getenv("HOME");
    if (home_text == nullptr) return 2;
    const fs::path home = home_text;
    // The variables are cleared before the service and the launcher start, since changing the
    // environment while other threads read it is not safe.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "APPIMAGE"})
        ::unsetenv(name);
    // The JSON stops after the key, so the launcher meets a settings file it cannot parse and has
    // to set it aside.
    test::write_file(home / ".config/korvendil/settings.json", "{\"language\": ");  // damaged

    fs::create_directories(home / "tls");
    test_service::TestCertificates certificates;
    if (auto problem = test_service::make_test_certificates(home / "tls", certificates); !problem.empty()) {
        check("certificates", false, problem);
        return 1;
    }
    auto service = test_service::TestService::start(certificates);
    for (const auto& [name, bytes] : test_service::demo_picture_files()) service->add_file(name, bytes, "");
    test_service::FaultRule late;
    late.stall_before_head_ms = 2000;  // the page subscribes first
    service->set_rule("/api/v1/catalog", late);
    if (g_scenario == "presence-stall") {
        test_service::FaultRule never;
        // As long as the time limit of the whole program, so within a run the presence request
        // gets no answer.
        never.stall_before_head_ms = 60000;
        service->set_rule("/api/v1/presence", never);
    }

    // The state is looked up again at each call, because it is registered only during setup, after
    // this object exists.
    static std::shared_ptr<main::ImageScheme> images =
        std::make_shared<main::ImageScheme>([] { return main::managed_state().get<main::AppState>(); });
    // Static, like the certificate path below, so that the setup function can use it without a
    // capture.
    static std::string origin = service->origin();
    static fs::path ca = certificates.ca_file;

    main::RunAppParts parts;
    parts.asset_scheme = images->handler();
    parts.commands = probe_commands();
    parts.setup = [](Shell& shell) {
        g_shell = &shell;
        main::SetupParts setup = main::shell_setup_parts(shell, "1.8.0");
        // Must be changed before setup_app runs: the launcher then talks to the local service and
        // accepts the test authority that signed its certificate.
        setup.built_in.service_base = origin;
        setup.built_in.extra_ca_file = ca;
        return main::setup_app(setup);
    };
    parts.on_run_event = [](main::platform::RunEvent event) { main::on_run_event(main::managed_state(), event); };
    // A scenario that never finishes fails instead of hanging.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::printf("FAIL scenario-finished time-out\n");
        std::fflush(stdout);
        // Ends the process at once from this thread, without waiting for a main loop that may be
        // stuck.
        std::_Exit(1);
    }).detach();

    // The launcher gets the program name alone, so the scenario word is not taken for one of its
    // own arguments.
    char* shell_argv[] = {argv[0], nullptr};
    int status = main::run_app(1, shell_argv, launcher_probe::probe_assets(), std::move(parts));
    const auto exit_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_quit_at).count();
    // The signal scenario must return 0 as well: SIGTERM has to end the loop in an orderly way and
    // not kill the process.
    check("run-status", status == 0, std::to_string(status));
    // Leaves 1500 ms for the rest of the exit on top of a presence wait of at most 2000 ms.
    check("exit-within-bound", exit_ms < 3500, std::to_string(exit_ms) + " ms");
    // The lower bound sits just under the two-second wait, so an exit that skipped the wait would
    // fail.
    if (g_scenario == "presence-stall") check("exit-waited-for-presence", exit_ms >= 1900, std::to_string(exit_ms) + " ms");
    check_state_on_disk(home);
    if (g_checks == 0) check("ran-checks", false);
    std::fflush(stdout);
    // _Exit runs no destructors of static objects, so the detached timer thread and the service
    // cannot touch objects already destroyed.
    std::_Exit(g_failures == 0 ? 0 : 1);
}
