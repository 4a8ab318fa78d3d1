// The task frame through the shell's handler: unknown names, missing state,
// replies with sorted keys, errors as {code, message}, interrupted work, and
// many calls at once, each answered once.
#include <cmath>
#include <thread>

#include "commands/command_runtime.hpp"
#include "commands_fixture.hpp"
#include "main/shell_json.hpp"

namespace korvendil::commands_test {
namespace {

using Frame = CommandsTest;

TEST_F(Frame, RefusesNamesOutsideTheTableWithTheShellText) {
    // A capital or a trailing space is enough to miss bootstrap: names are matched exactly,
    // without trimming or case folding.
    for (std::string name : {"Bootstrap", "bootstrap ", "abcdef", "open_library_folder_", "get_newz"}) {
        auto answer = call(name);
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(text(answer.value), text(json::make_json_string("Command " + name + " not found")));
    }
    // Five names, five answers: a refusal is also answered exactly once.
    EXPECT_EQ(answers_.load(), 5);
}

TEST_F(Frame, RefusesACommandWhoseStateIsNotRegistered) {
    main::ManagedState empty;
    // The context now points at a local, so each call from here on must be answered before the
    // test ends.
    context_.state = &empty;
    auto answer = call("get_settings");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(*answer.value.as_string(), commands::missing_state_text("state", "get_settings"));
    state_.manage(std::make_shared<main::AppState>(*state_.get<main::AppState>()));
    empty.manage(state_.get<main::AppState>());
    answer = call("bootstrap");  // the updater handle is missing now
    // With the app state registered, get_settings would have what it lacked; bootstrap also needs
    // the updater and names that one.
    EXPECT_EQ(*answer.value.as_string(), commands::missing_state_text("updater", "bootstrap"));
    // A null shell counts as missing state and is reported under the name app.
    context_.shell = nullptr;
    answer = call("launch_game", R"({"game_id":"lanterne"})");
    EXPECT_EQ(*answer.value.as_string(), commands::missing_state_text("app", "launch_game"));
}

TEST_F(Frame, DecodingFailuresRejectBeforeAnyWork) {
    // The key is matched as written: gameId does not stand in for game_id.
    auto answer = call("install_game", R"({"gameId":"lanterne"})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(*answer.value.as_string(), "invalid args `game_id` for command `install_game`: command install_game "
                                         "missing required key game_id");
    // No event and no task show that the refusal came before the engine began anything.
    EXPECT_TRUE(game_changes().empty());
    EXPECT_TRUE(engine_->lock()->tasks.empty());
}

TEST_F(Frame, CoreFailuresRejectWithCodeAndMessage) {
    // The id decodes as a string, so this refusal comes from the engine and has the form of an
    // object, unlike the bare string for a decoding failure. The capital L is what makes the id
    // invalid.
    auto answer = call("install_game", R"({"game_id":"Lanterne"})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(text(answer.value), R"({"code":"invalid_path","message":"identifiant de jeu invalide"})");
}

TEST(ShellError, SortsTheRejectionAndReplies) {
    auto error = commands::to_shell_error(errors::make_core_error(ErrorKind::busy, "occupé"));
    EXPECT_EQ(json::to_json_text(error), R"({"code":"busy","message":"occupé"})");
    // The members are given as state, game_id, speed and must come out sorted. NaN has no JSON
    // form, so speed becomes null.
    auto reply = main::to_shell_json(json::make_json_object({
        {"state", json::make_json_string("queued")},
        {"game_id", json::make_json_string("a")},
        {"speed", json::json_float(std::nan(""))},
    }));
    EXPECT_EQ(json::to_json_text(reply), R"({"game_id":"a","speed":null,"state":"queued"})");
}

TEST(RunBlocking, AnswersOnceAsInterruptedWhenTheWorkDoesNotComplete) {
    struct Case {
        const char* what;
        std::function<Result<json::JsonValue>()> work;
        std::string expected;
    };
    // A value is compared as its JSON, an error as its code and message. The text of the
    // exception, boum, does not reach the caller; the general interruption message takes its
    // place.
    const Case cases[] = {
        {"result", [] { return Result<json::JsonValue>(json::json_uint(4)); }, "4"},
        {"error", [] { return Result<json::JsonValue>(fail(ErrorKind::io, "disque")); }, "io disque"},
        {"throw", []() -> Result<json::JsonValue> { throw std::runtime_error("boum"); }, "unknown opération interrompue"},
    };
    commands::CommandRuntime runtime(1, 2);
    for (const auto& c : cases) {
        std::promise<std::string> done;
        std::atomic<int> calls{0};
        commands::run_blocking(runtime, c.work, [&](Result<json::JsonValue> result) {
            // Counted before the promise is set, so the check after get() is sure to see it.
            ++calls;
            done.set_value(result ? json::to_json_text(*result)
                                  : std::string(errors::error_kind_code(result.error().kind)) + " " + result.error().message);
        });
        EXPECT_EQ(done.get_future().get(), c.expected) << c.what;
        EXPECT_EQ(calls.load(), 1);
    }

    // Work still queued when the runtime stops is answered as interrupted, and never runs.
    std::atomic<int> ran{0};
    std::atomic<int> interrupted{0};
    std::promise<void> release;
    // A shared future can be copied into the job, which then holds its own handle on the gate.
    auto gate = release.get_future().share();
    std::thread opener;
    {
        // The end of this block destroys the runtime, which has to wait for the job held at the
        // gate. This thread cannot open the gate meanwhile, so another one does.
        commands::CommandRuntime stopping(1, 1);
        commands::run_blocking(stopping, [gate] { gate.wait(); return Result<json::JsonValue>(json::json_null()); },
                               [](Result<json::JsonValue>) {});
        for (int i = 0; i < 3; ++i)
            commands::run_blocking(stopping, [&] { ++ran; return Result<json::JsonValue>(json::json_null()); },
                                   [&](Result<json::JsonValue> result) {
                                       if (!result && result.error().message == commands::kInterrupted) ++interrupted;
                                   });
        // Opens the gate once the runtime is stopping with the three jobs still queued.
        opener = std::thread([&] {
            // The pause lets the destructor begin. Were the gate opened earlier, the queued jobs
            // could run and ran would not stay 0.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release.set_value();
        });
    }
    // Joined before release and the counters go out of scope; destroying a thread that is still
    // joinable would end the program.
    opener.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(interrupted.load(), 3);
}

Result<json::JsonValue> faulting_work(commands::CommandCall&) { throw std::runtime_error("panne"); }

TEST_F(Frame, WorkThatFaultsIsAnsweredAsInterruptedAndOthersGoOn) {
    // The same fault goes through each of the three run modes listed, since an exception has to be
    // caught wherever the work runs.
    for (auto mode : {commands::RunMode::inline_work, commands::RunMode::pool, commands::RunMode::own_pool}) {
        static constexpr commands::StateKind kApp[] = {commands::StateKind::app};
        // The row borrows a real command's name but carries the faulting work, and is started
        // directly instead of being looked up by the handler.
        const commands::CommandRow row{"get_settings", {}, kApp, mode, faulting_work};
        auto answer = std::make_shared<std::promise<Answer>>();
        auto future = answer->get_future();
        main::platform::ReplyChannel reply([answer](bool ok, json::JsonValue value) {
            answer->set_value(Answer{ok, std::move(value)});
        });
        commands::start_command_task(context_, row, commands::PageRequest{"get_settings", json::make_json_object({}), reply});
        reply = main::platform::ReplyChannel([](bool, json::JsonValue) {});  // only the task holds the call now
        auto faulted = wait(std::move(future));
        EXPECT_FALSE(faulted.ok);
        EXPECT_EQ(text(faulted.value), R"({"code":"unknown","message":"opération interrompue"})");
        // A normal call after the fault shows that later commands are still answered.
        EXPECT_TRUE(call("get_settings").ok);
    }
}

TEST_F(Frame, AnswersEveryOneOfManyConcurrentCallsOnce) {
    // The game must be offered before the calls start, so that install_game has a release to
    // install.
    load_catalog({offered("lanterne")});
    const std::vector<std::pair<std::string, std::string>> mix = {
        {"get_settings", "{}"},
        {"install_game", R"({"game_id":"lanterne"})"},
        {"pause_task", R"({"game_id":"lanterne"})"},
        {"resume_task", R"({"game_id":"lanterne"})"},
        {"get_diagnostics", "{}"},
        {"refresh_catalog", "{}"},
        {"get_storage_info", "{}"},
        {"verify_game", R"({"game_id":"lanterne"})"},
        {"bootstrap", "{}"},
        {"no_such_command", "{}"},
    };
    std::vector<std::future<Answer>> pending;
    for (int i = 0; i < 200; ++i) {
        // With ten entries and 200 calls, each entry runs 20 times; two of them reject, which
        // gives the 40 failures expected below.
        const auto& [name, args] = mix[static_cast<std::size_t>(i) % mix.size()];
        // The calls are started without waiting, so their work can overlap; the answers are
        // collected afterwards.
        pending.push_back(start(name, MUST(parse(args))));
    }
    int failures = 0;
    for (auto& future : pending) failures += wait(std::move(future)).ok ? 0 : 1;
    // verify_game of a game not installed and the unknown name reject; the rest resolve.
    EXPECT_EQ(failures, 40);
    EXPECT_EQ(answers_.load(), 200);
    // Twenty installs mixed with pauses and resumes must leave a single task for the game, not one
    // for each call.
    EXPECT_EQ(engine_->lock()->tasks.size(), 1u);
}

TEST_F(Frame, AStalledServiceDelaysNoInlineCommand) {
    // As in the launcher: the handler's own threads carry the tasks.
    commands::CommandRuntime launcher_runtime(0, 16);
    // This runtime is a local, so the answers still pending are collected at the end of the test,
    // before it goes.
    context_.runtime = &launcher_runtime;
    test_service::FaultRule stall;
    // The 2500 ms are longer than the fixture's GET limit of 1500 ms, so the refreshes end without
    // the catalogue, and longer than the 1000 ms allowed below, so a command that waited for the
    // stall would be noticed.
    stall.stall_before_head_ms = 2500;
    service().set_rule("/api/v1/catalog", stall);
    std::vector<std::future<Answer>> refreshing;
    for (int i = 0; i < 6; ++i) refreshing.push_back(start("get_diagnostics", MUST(parse(R"({"refresh":true})"))));
    // Wait until the passes are under way.
    for (int i = 0; i < 400 && service().requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(service().requests().empty());

    auto began = std::chrono::steady_clock::now();
    // Includes refresh_catalog, which must answer without waiting for the pass it asks for.
    for (auto name : {"get_settings", "refresh_catalog", "bootstrap"}) EXPECT_TRUE(call(name).ok) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1000));
    for (auto& future : refreshing) {
        auto answer = wait(std::move(future));
        EXPECT_TRUE(answer.ok);
        // A refresh that cannot reach the service still resolves, and reports the failure as
        // online false.
        EXPECT_EQ(text(*json::get_json_field(answer.value, "online")), "false");
    }
}

}  // namespace
}  // namespace korvendil::commands_test
