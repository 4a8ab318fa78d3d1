/*
 * Runs whole update cycles, from check to install and restart, with an UpdaterApp whose callbacks
 * record what would have happened. A check moves the status from checking to idle, error or
 * available, or through downloading to ready; an install then goes through installing. The handle
 * carries the status, the busy flag and the ready package from one call to the next, and a ready
 * package or a running check makes a further check return the current status. Tests call start
 * first, then set the service's answer, then act.
 */
#include <sys/stat.h>

#include <thread>

#include "testing/engine/engine_fixture.hpp"
#include "engine/tasks.hpp"
#include "log/log.hpp"
#include "telemetry/context.hpp"
#include "updater/update_flow.hpp"
#include "updater_fixture.hpp"

namespace korvendil::updater {
namespace {

namespace fs = std::filesystem;
using testing::kUpdatePath;
using testing::UpdaterTest;

// The flow over the test service and a threadless engine, with every outside
// effect recorded.
class FlowTest : public UpdaterTest {
protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        // The old script's text lets a test tell whether an install replaced the file or left it
        // alone.
        image_ = root_ / "KORVENDIL.AppImage";
        test::write_file(image_, "#!/bin/sh\necho ancienne\n");
        fs::permissions(image_, fs::perms(0755));
    }

    // May be called again within a test: the engine, application state and handle are replaced, so
    // status and queued events start afresh. The recorded statuses, opened addresses and restart
    // count are not reset and keep adding up, which is why looping tests look at the last emitted
    // state.
    void start(bool manual, engine::EngineState state = {}) {
        auto settings = UpdaterTest::settings();
        settings.appimage = image_;
        engine_ = engine::testing::test_engine(root_ / "engine", std::move(state), time_, events_);
        state_ = std::make_shared<main::AppState>(main::AppState{"https://service.test", "https://service.test", {}, {},
                                                                 {}, {}, engine_});
        handle_ = std::make_shared<main::UpdaterHandle>("1.8.0", manual);
        app_.updater = make_updater(settings);
        // These callbacks read the members when called, not when set, so they follow the objects
        // that a later start puts in place.
        app_.app_state = [this] { return state_; };
        app_.handle = [this] { return handle_; };
        app_.emit_status = [this](const json::JsonValue& status) {
            // One test calls updater_check from two threads, so statuses are added and read under
            // the mutex.
            std::lock_guard lock(mutex_);
            emitted_.push_back(status);
        };
        // Reports success without opening anything; the address is all a test needs.
        app_.open_with_system = [this](std::string_view address) -> IoResult<void> {
            opened_.emplace_back(address);
            return {};
        };
        app_.site_host = "korvendil.fr";
        // A real restart does not come back, but this one returns, so updater_install carries on
        // past it and ends in the error state.
        app_.restart = [this] { ++restarts_; };
    }

    std::vector<std::string> emitted_states() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> states;
        // The state is dereferenced unchecked: every emitted status must have one as a string.
        for (const auto& status : emitted_) states.push_back(*json::copy_json_str(status, "state"));
        return states;
    }
    std::vector<json::JsonValue> emitted() {
        std::lock_guard lock(mutex_);
        return emitted_;
    }
    // The usage events queued so far, as {type, to_version, error}.
    std::vector<std::vector<std::string>> usage_events() {
        // Other event types are left out. Values come from "properties" when the event has that
        // member and from the event itself otherwise, and a missing one becomes "", so a started
        // event reads {"launcher_update_started", "1.9.0", ""}.
        std::vector<std::vector<std::string>> found;
        std::lock_guard lock(engine_->telemetry->mutex);
        for (const auto& event : engine_->telemetry->state.events) {
            auto type = json::copy_json_str(event, "type").value_or("");
            if (!type.starts_with("launcher_update")) continue;
            const json::JsonValue* props = json::get_json_field(event, "properties");
            const json::JsonValue& from = props ? *props : event;
            found.push_back({type, json::copy_json_str(from, "to_version").value_or(""),
                             json::copy_json_str(from, "error").value_or("")});
        }
        return found;
    }
    std::size_t update_requests() {
        std::size_t count = 0;
        // Package downloads reach the same service, so only the update path is counted. The
        // comparison adds 0 or 1.
        for (const auto& request : service().requests()) count += request.path == kUpdatePath;
        return count;
    }
    static engine::TaskRecord task(const char* game, std::string_view phase) {
        engine::TaskRecord record;
        record.game_id = game;
        record.phase = std::string(phase);
        return record;
    }

    // Declared before the engine so that it is destroyed after it: members go in reverse order,
    // and the engine's folder lies inside.
    test::TempDir root_;
    fs::path image_;
    engine::testing::ManualTime time_;
    engine::testing::EventRecorder events_;
    std::shared_ptr<engine::Engine> engine_;
    std::shared_ptr<main::AppState> state_;
    std::shared_ptr<main::UpdaterHandle> handle_;
    UpdaterApp app_;
    std::mutex mutex_;
    std::vector<json::JsonValue> emitted_;
    std::vector<std::string> opened_;
    int restarts_ = 0;
};

TEST_F(FlowTest, StatusObjectCarriesEveryMemberAndTheManualMark) {
    // Nothing has run yet, so members without a value must be written as null rather than left
    // out.
    start(true);
    auto status = updater_status_json(*handle_);
    EXPECT_EQ(json::to_json_text(status),
              R"({"state":"idle","current_version":"1.8.0","version":null,"notes":null,"progress":null,)"
              R"("blocked_reason":null,"error":null,"managed_by":"manual"})");
    // JSON has no way to write NaN, so a progress that is not a number must come out as null.
    handle_->status.progress = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(json::get_json_field(updater_status_json(*handle_), "progress")->is<json::JsonValue::Null>());
}

TEST_F(FlowTest, NoUpdateAndAFailedCheck) {
    start(false);
    log::LogCapture log;
    // Nothing is offered yet, so this is the plain "no update" answer.
    EXPECT_EQ(json::copy_json_str(updater_check(app_, *handle_), "state"), "idle");
    EXPECT_EQ(emitted_states(), (std::vector<std::string>{"checking", "idle"}));

    offer(200, R"({"version":"1.8.0","url":"https://x/p","signature":"s"})");
    EXPECT_EQ(json::copy_json_str(updater_check(app_, *handle_), "state"), "idle") << "same version";

    offer(500, "");
    // The status carries a fixed text for the user, while the cause goes to the log.
    auto status = updater_check(app_, *handle_);
    EXPECT_EQ(json::copy_json_str(status, "state"), "error");
    EXPECT_EQ(json::copy_json_str(status, "error"), kCheckFailedText);
    EXPECT_TRUE(log.contains(log::LogLevel::info, "recherche de mise à jour impossible : "));
    // The flag must be released after a failure too; left set, it would make later checks return
    // the old status without asking the service.
    EXPECT_FALSE(handle_->busy.load());
}

TEST_F(FlowTest, ManualUpdatesAnnounceAndOpenTheDownloadPageEvenWhileTasksRun) {
    engine::EngineState state;
    // A running download would block an automatic install, but nothing is installed here, so it
    // must not matter.
    state.tasks.push_back(task("jeu", engine::kPhaseDownloading));
    start(true, std::move(state));
    offer_package("1.9.0", "m.AppImage", "paquet");
    log::LogCapture log;

    auto status = updater_check(app_, *handle_);
    EXPECT_EQ(json::copy_json_str(status, "state"), "available");
    EXPECT_EQ(json::copy_json_str(status, "version"), "1.9.0");
    EXPECT_EQ(json::copy_json_str(status, "notes"), "Nouveautés");
    EXPECT_TRUE(log.contains(log::LogLevel::info,
                             "KORVENDIL 1.9.0 est disponible (mise à jour à télécharger depuis korvendil.fr)"));
    EXPECT_EQ(service().requests().size(), 1u) << "nothing downloaded";

    // In manual mode the install only opens a page whose address is built from site_host. The
    // update stays available, as nothing shows that the user has installed it.
    auto after = updater_install(app_, *state_, *handle_);
    EXPECT_EQ(opened_, std::vector<std::string>{"https://korvendil.fr/linux/"});
    EXPECT_TRUE(json_values_equal(after, status)) << "the status is unchanged";
    EXPECT_EQ(restarts_, 0);
}

TEST_F(FlowTest, AutomaticUpdateDownloadsWithProgressThenWaitsForInstall) {
    start(false);
    // The package is large enough for progress to be followed over the transfer, and its distinct
    // text identifies it once installed.
    std::string package = "#!/bin/sh\necho nouvelle\n" + std::string(600000, '#');
    offer_package("1.9.0", "a.AppImage", package);
    log::LogCapture log;

    auto status = updater_check(app_, *handle_);
    EXPECT_EQ(json::copy_json_str(status, "state"), "ready");
    // The member is present even when null, so the pointer can be followed. The value must be
    // stored as a Float, not as an integer 1.
    const auto* final_progress = json::get_json_field(status, "progress")->get_if<json::JsonValue::Float>();
    ASSERT_NE(final_progress, nullptr);
    EXPECT_EQ(*final_progress, 1.0);
    auto states = emitted_states();
    ASSERT_GE(states.size(), 4u);
    EXPECT_EQ(states.front(), "checking");
    EXPECT_EQ(states[1], "downloading");
    EXPECT_EQ(states.back(), "ready");
    // Every progress value is in hundredths and never goes back.
    double last = 0;
    for (const auto& emitted_status : emitted()) {
        auto* progress = json::get_json_field(emitted_status, "progress");
        // Statuses without progress hold null and are skipped. Rounding to hundredths turns 0.4267
        // into 0.43, for example, and a value that is already rounded comes back unchanged.
        if (const auto* value = progress->get_if<json::JsonValue::Float>()) {
            EXPECT_GE(*value, last);
            EXPECT_DOUBLE_EQ(*value, std::round(*value * 100) / 100);
            last = *value;
        }
    }
    EXPECT_TRUE(log.contains(log::LogLevel::info, "mise à jour 1.9.0 téléchargée et vérifiée"));
    EXPECT_EQ(usage_events(), (std::vector<std::vector<std::string>>{{"launcher_update_started", "1.9.0", ""}}));

    // While the package is ready no cycle runs and nothing is asked of the service.
    service().clear_requests();
    EXPECT_EQ(json::copy_json_str(updater_check(app_, *handle_), "state"), "ready");
    EXPECT_TRUE(service().requests().empty());

    // The error state alone does not mean the install failed: a restart count of 1 shows it got as
    // far as restarting, whereas a failed install leaves the count at 0.
    auto installing = updater_install(app_, *state_, *handle_);
    EXPECT_EQ(json::copy_json_str(installing, "state"), "error") << "the test's restart returns";
    EXPECT_EQ(restarts_, 1);
    EXPECT_EQ(test::read_file(image_), package) << "installed before the restart";
    EXPECT_TRUE(log.contains(log::LogLevel::info, "installation de la mise à jour 1.9.0"));
}

TEST_F(FlowTest, DownloadFailuresAreReportedByKind) {
    struct Case {
        const char* name;
        bool bad_signature;
        const char* code;
    };
    const Case cases[] = {{"bad signature", true, "signature_invalid"}, {"missing package", false, "network"}};
    for (const auto& c : cases) {
        start(false);
        if (c.bad_signature) {
            offer_package("1.9.0", "s.AppImage", "paquet");
            // Replaces the served file after the offer was made, so the signature still belongs to
            // "paquet" and no longer matches the bytes.
            service().add_file("s.AppImage", "paquet modifié", "\"s2\"");
        } else {
            offer_package("1.9.0", "n.AppImage", "paquet");
            test_service::FaultRule missing;
            missing.status = 404;
            // Only the package's path fails; the check itself still finds the offer, so the
            // failure falls in the download.
            service().set_rule("/files/n.AppImage", missing);
        }
        // A new capture for each case keeps the first case's warning from satisfying the second.
        log::LogCapture log;
        auto status = updater_check(app_, *handle_);
        EXPECT_EQ(json::copy_json_str(status, "state"), "error") << c.name;
        EXPECT_EQ(json::copy_json_str(status, "error"), kDownloadFailedText) << c.name;
        EXPECT_TRUE(json::get_json_field(status, "progress")->is<json::JsonValue::Null>()) << c.name;
        EXPECT_TRUE(log.contains(log::LogLevel::warning, "téléchargement de la mise à jour en échec : ")) << c.name;
        // Exactly two events are expected in both turns because start brings a new engine. The
        // failed event carries the code that tells a bad signature from a network fault.
        EXPECT_EQ(usage_events(), (std::vector<std::vector<std::string>>{{"launcher_update_started", "1.9.0", ""},
                                                                        {"launcher_update_failed", "1.9.0", c.code}}))
            << c.name;
        EXPECT_FALSE(handle_->ready.has_value()) << c.name;
        service().clear_rules();
    }
}

TEST_F(FlowTest, ABlockedInstallKeepsTheReadyPackage) {
    struct Case {
        const char* name;
        std::vector<engine::TaskRecord> tasks;
        bool game_running;
        bool library_move;
        const char* reason;
    };
    // Active tasks are reported ahead of a running game, so the queued row gives tasks_active
    // although a game runs. A paused task does not count as active, which leaves game_running as
    // the reason. A library move has no reason of its own and gives tasks_active even with no
    // task.
    const Case cases[] = {
        {"downloading task", {task("a", engine::kPhaseDownloading)}, false, false, "tasks_active"},
        {"queued task and a game", {task("a", engine::kPhaseQueued)}, true, false, "tasks_active"},
        {"paused task and a game", {task("a", engine::kPhasePaused)}, true, false, "game_running"},
        {"library move", {}, false, true, "tasks_active"},
    };
    for (const auto& c : cases) {
        engine::EngineState state;
        state.tasks = c.tasks;
        if (c.game_running) state.running.emplace("b", engine::RunningGame{});
        state.library_move = c.library_move;
        start(false, std::move(state));
        offer_package("1.9.0", "b.AppImage", "#!/bin/sh\necho nouvelle\n");
        // The same work does not hold back the check: the package is downloaded and made ready,
        // and only its install is refused.
        ASSERT_EQ(json::copy_json_str(updater_check(app_, *handle_), "state"), "ready") << c.name;

        auto status = updater_install(app_, *state_, *handle_);
        EXPECT_EQ(json::copy_json_str(status, "state"), "ready") << c.name;
        // The refusal is shown as a reason on the ready status, not as an error, so the package
        // can be installed later without a new download.
        EXPECT_EQ(json::copy_json_str(status, "blocked_reason"), c.reason) << c.name;
        EXPECT_EQ(emitted_states().back(), "ready") << c.name;
        EXPECT_TRUE(handle_->ready.has_value()) << c.name;
        EXPECT_EQ(restarts_, 0) << c.name;
        EXPECT_EQ(test::read_file(image_), "#!/bin/sh\necho ancienne\n") << c.name;
    }
    // The next cycle is skipped while the package waits, so the reason stays until an install.
    EXPECT_EQ(json::copy_json_str(updater_check(app_, *handle_), "blocked_reason"), "tasks_active");
}

TEST_F(FlowTest, InstallWithoutAPackageRunsACycleAndAFailedInstallDropsIt) {
    start(false);
    offer_package("1.9.0", "i.AppImage", "#!/bin/sh\necho nouvelle\n");
    // With no package ready, this call runs a check and stops at ready; a second call is needed to
    // install.
    EXPECT_EQ(json::copy_json_str(updater_install(app_, *state_, *handle_), "state"), "ready");

    // The AppImage's folder is gone: the install fails.
    auto settings = app_.updater->settings();
    settings.appimage = root_ / "absent" / "KORVENDIL.AppImage";
    // Only the updater is exchanged. The handle keeps its ready package, so the next call goes
    // straight to installing and fails on the missing folder.
    app_.updater = make_updater(settings);
    log::LogCapture log;
    auto status = updater_install(app_, *state_, *handle_);
    EXPECT_EQ(json::copy_json_str(status, "state"), "error");
    EXPECT_EQ(json::copy_json_str(status, "error"), kInstallFailedText);
    EXPECT_TRUE(log.contains(log::LogLevel::warning, "installation de la mise à jour en échec : "));
    EXPECT_FALSE(handle_->ready.has_value()) << "the next attempt downloads again";
    // The last event is read because the download already queued a started one.
    EXPECT_EQ(usage_events().back(), (std::vector<std::string>{"launcher_update_failed", "1.9.0", "install"}));
    EXPECT_EQ(restarts_, 0);
    auto states = emitted_states();
    // The last state is error, so the one before it shows that the install had begun before it
    // failed.
    EXPECT_EQ(states[states.size() - 2], "installing");
}

TEST_F(FlowTest, TwoChecksAtOnceMakeOneRequest) {
    start(false);
    test_service::FaultRule slow;
    slow.stall_before_head_ms = 400;
    service().set_rule(kUpdatePath, slow);
    // The delayed answer keeps this check running while the loop below waits for the busy flag, so
    // the second check is sure to start in the middle of the first.
    std::thread first([&] { updater_check(app_, *handle_); });
    while (!handle_->busy.load()) std::this_thread::yield();
    auto second = updater_check(app_, *handle_);
    EXPECT_EQ(json::copy_json_str(second, "state"), "checking") << "the status as it is";
    // The thread uses the fixture's members by reference, so it must end before the test does.
    first.join();
    EXPECT_EQ(update_requests(), 1u);
}

TEST_F(FlowTest, LoopChecksAfterTenSecondsThenEverySixHoursAndSkipsAReadyPackage) {
    start(false);
    offer_package("1.9.0", "l.AppImage", "#!/bin/sh\necho nouvelle\n");
    std::vector<std::uint64_t> sleeps;
    std::vector<std::size_t> requests_at_sleep;
    // Returning false ends the loop, which happens on the fourth call, when sleeps.size() < 4 no
    // longer holds. Requests are counted on entry, so the first count of 0 proves that the loop
    // sleeps before its first check.
    app_.sleep = [&](std::uint64_t seconds) {
        sleeps.push_back(seconds);
        requests_at_sleep.push_back(update_requests());
        return sleeps.size() < 4;
    };
    update_loop(app_);
    // 21600 seconds are 6 × 3600, the six hours between cycles.
    EXPECT_EQ(sleeps, (std::vector<std::uint64_t>{10, 21600, 21600, 21600}));
    EXPECT_EQ(requests_at_sleep, (std::vector<std::size_t>{0, 1, 1, 1})) << "one cycle, then the ready package waits";
    EXPECT_EQ(json::copy_json_str(updater_status_json(*handle_), "state"), "ready");
}

}  // namespace
}  // namespace korvendil::updater
