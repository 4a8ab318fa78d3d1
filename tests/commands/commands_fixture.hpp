// The command layer against a real engine that talks to the HTTPS test
// service on loopback: the managed state, the runtime, a scripted shell
// handle (window requests counted, chooser answers given by the test), a
// recorder of the processes the opener starts, and calls that wait for their
// one answer.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "main/shell_json.hpp"
#include "engine/catalog/catalog_sync.hpp"
#include "engine/engine.hpp"
#include "engine/news/news_sync.hpp"
#include "engine_community/community_sync.hpp"
#include "engine_live/live_fixture.hpp"
#include "catalog/catalog_fixture.hpp"
#include "service/catalog_document.hpp"
#include "service/release_builder.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::commands_test {

// The chooser's answers, in order; none left: a cancel.
class ScriptedShell final : public commands::ShellHandle {
public:
    void minimize_main_window() override { ++minimized; }
    // Has three outcomes: nullopt when refuse_post is set, an empty choice when no answers are
    // left, or else the next scripted answer. The future is ready on return, so waiting on it does
    // not block. The language is recorded first, so a refused request is counted too.
    std::optional<std::future<main::FolderChoice>> choose_folder(bool french) override {
        std::lock_guard lock(mutex);
        asked_in_french.push_back(french);
        if (refuse_post) return std::nullopt;
        std::promise<main::FolderChoice> answer;
        if (answers.empty()) {
            answer.set_value(std::optional<std::string>{});
        } else {
            // The answer is moved out before its slot is erased, which keeps the remaining ones in
            // order for the next call.
            answer.set_value(std::move(answers.front()));
            answers.erase(answers.begin());
        }
        return answer.get_future();
    }

    // Atomic because minimize_main_window counts without taking the mutex.
    std::atomic<int> minimized{0};
    // Held by choose_folder around answers, asked_in_french and refuse_post; a test that touches
    // them while a command may be running must hold it too.
    std::mutex mutex;
    std::vector<main::FolderChoice> answers;
    std::vector<bool> asked_in_french;
    bool refuse_post = false;
};

// Here ok false means a rejection. A resolved command can still carry "ok":false inside value, so
// tests check the two levels apart.
struct Answer {
    bool ok = false;
    json::JsonValue value;
};

// The processes the engine started (the opener among them), each run as "true".
class StartedProcesses {
public:
    // The returned function shares ownership of the record, so it stays valid even if it outlives
    // this object. Commands are recorded before the failure check, so a start that is made to fail
    // still appears in commands().
    engine::ProcessStarter starter() {
        return [shared = shared_](const engine::ChildCommand& command) -> IoResult<std::unique_ptr<engine::ChildProcess>> {
            {
                std::lock_guard lock(shared->mutex);
                shared->commands.push_back(command);
                if (shared->fail) return std::unexpected(errors::IoError::from_errno(ENOENT));
            }
            // Only the copy is changed. The record keeps the real program and arguments for the
            // test to compare, while the child that runs is "true". The spawn happens after the
            // lock is released, so starts do not wait for one another.
            engine::ChildCommand harmless = command;
            harmless.program = "true";
            harmless.arguments.clear();
            return engine::spawn_process(harmless);
        };
    }
    // Returns a copy, so the caller can go through it without the lock while more processes start.
    std::vector<engine::ChildCommand> commands() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->commands;
    }
    // Lasts for the rest of the test, as there is no way back to successful starts.
    void fail_starts() {
        std::lock_guard lock(shared_->mutex);
        shared_->fail = true;
    }

private:
    struct Shared {
        mutable std::mutex mutex;
        std::vector<engine::ChildCommand> commands;
        bool fail = false;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

class CommandsTest : public catalog_test::CatalogServiceTest {
protected:
    void SetUp() override {
        // The base must be set up first, because the origin that the engine and the app state are
        // built on comes from it.
        catalog_test::CatalogServiceTest::SetUp();
        engine_ = make_test_engine(origin());
        auto app = std::make_shared<main::AppState>();
        app->base_url = origin();
        app->origin = origin();
        // The directories are taken from the engine's configuration, so the command layer and the
        // engine work on the same temporary tree.
        app->data_dir = engine_->config.data_dir;
        app->config_dir = engine_->config.config_dir;
        app->cache_dir = engine_->config.cache_dir;
        app->logs_dir = engine_->config.logs_dir;
        app->engine = engine_;
        state_.manage(app);
        // Keep this version equal to launcher_version in make_test_engine, so that both layers
        // report the same one.
        state_.manage(std::make_shared<main::UpdaterHandle>("1.4.0", true));
        context_.state = &state_;
        context_.shell = shell_;
        context_.runtime = &runtime_;
        context_.catalog_sync = {{}, engine::news::sync_news, engine_community::sync_community};
        context_.install_kind = [] { return std::optional<std::string>("appimage"); };
        // Fixed values make the answers independent of the machine; the feedback tests compare
        // against them.
        context_.os_info = [] { return sysinfo::OsInfo{"linux-debian", 1200, "x86_64"}; };
        // The handler sees later changes to context_: tests in frame_test.cpp swap its state,
        // shell or runtime and expect the next call to use the new one.
        handler_ = commands::make_command_handler(context_);
    }

    // The base is a parameter, so a test can build an engine on another address, and the GET limit
    // can be changed for slow or stalled routes.
    std::shared_ptr<engine::Engine> make_test_engine(const std::string& base,
                                                     std::chrono::milliseconds get_timeout = std::chrono::milliseconds(1500)) {
        auto settings = test_settings();
        settings.get_timeout = get_timeout;
        auto client = std::make_shared<net::ServiceHttpClient>(make_client(std::move(settings), base));
        engine::EngineConfig config;
        config.data_dir = dir_.path() / "data";
        config.config_dir = dir_.path() / "config";
        config.cache_dir = dir_.path() / "cache";
        config.logs_dir = dir_.path() / "logs";
        config.base_url = base;
        config.origin = base;
        config.launcher_version = "1.4.0";
        config.keyring = builder_->keyring();
        config.asset_url = engine::kvasset_url;
        config.updater_target = "linux";
        engine::EngineTime time = engine::EngineTime::system();
        // The clock stays the system's; only the waiter is replaced.
        time.waiter = std::make_shared<live_testing::StepWaiter>();
        return engine::make_engine(std::move(config), {},
                                   engine::EngineServices{.client = std::move(client),
                                                          .events = events_.sink(),
                                                          .time = std::move(time),
                                                          .telemetry = nullptr,
                                                          .start_process = started_.starter(),
                                                          .environment = {{"LANG", "fr_CA.UTF-8"}, {"PATH", "/usr/bin:/bin"}}});
    }

    // Calls the command through the shell's handler and waits for its answer.
    Answer call(const std::string& name, json::JsonValue args = json::make_json_object({})) {
        return wait(start(name, std::move(args)));
    }
    Answer call(const std::string& name, std::string_view args_text) { return call(name, MUST(parse(args_text))); }

    std::future<Answer> start(const std::string& name, json::JsonValue args) {
        // The promise is owned jointly with the reply's function, so it is still there if the
        // answer comes after the caller has gone on.
        auto answer = std::make_shared<std::promise<Answer>>();
        auto future = answer->get_future();
        main::platform::ReplyChannel reply([answer, this](bool ok, json::JsonValue value) {
            // Counted before the promise is set, so a test that has waited for an answer finds it
            // in the count. A second answer to the same call would make set_value throw.
            ++answers_;
            answer->set_value(Answer{ok, std::move(value)});
        });
        handler_(name, std::move(args), reply);
        return future;
    }

    static Answer wait(std::future<Answer> future) {
        // The limit turns a missing answer into a test failure instead of a hang. The default
        // Answer returned then has ok false.
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        return future.get();
    }

    static Result<json::JsonValue> parse(std::string_view text) {
        auto value = json::parse_json(text);
        if (!value) return fail(ErrorKind::unknown, "JSON de test illisible");
        return std::move(*value);
    }

    // Publishes a catalogue of these games and runs one pass.
    void load_catalog(const std::vector<test_service::CatalogGame>& games) {
        publish(test_service::catalog_document(origin(), games), "\"c1\"");
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(engine::sync_catalog(*engine_, context_.catalog_sync));
    }
    // The number n selects the release id, so two releases of one game need different numbers.
    static test_service::CatalogGame offered(std::string game_id, std::uint64_t n = 1) {
        test_service::ReleaseSpec spec;
        spec.game_id = game_id;
        spec.release_id = test_service::test_release_id(n);
        return {game_id, "Jeu " + game_id, builder_->build(spec), {}, ""};
    }

    // The "game-changed" payloads sent so far.
    std::vector<json::JsonValue> game_changes() const {
        std::vector<json::JsonValue> found;
        for (auto& [kind, payload] : events_.events())
            if (kind == net::kEventGameChanged) found.push_back(payload);
        return found;
    }

    static std::string text(const json::JsonValue& value) { return json::to_json_text(value); }
    // Reads the code at the top level, where a rejection has it. In a reply with ok false the code
    // sits under error, so this gives an empty string there.
    static std::string code_of(const Answer& answer) { return json::copy_json_str(answer.value, "code").value_or(""); }
    static std::string message_of(const Answer& answer) {
        return json::copy_json_str(answer.value, "message").value_or("");
    }

    // Members are destroyed in reverse order, so the directory, declared first, goes last, after
    // the engine member that was configured with it.
    test::TempDir dir_;
    live_testing::EventLog events_;
    StartedProcesses started_;
    std::shared_ptr<engine::Engine> engine_;
    main::ManagedState state_;
    std::shared_ptr<ScriptedShell> shell_ = std::make_shared<ScriptedShell>();
    std::atomic<int> answers_{0};
    commands::CommandRuntime runtime_{4, 16};  // joined before anything its jobs use goes
    commands::CommandContext context_;
    main::platform::CommandHandler handler_;
};

}  // namespace korvendil::commands_test
