// An engine without threads against the real HTTPS test service, with signed
// releases of the test game published at test time. Time moves by hand: the
// wall clock stands still, and the waiter records every sleep and advances
// the monotonic clock by it instead of sleeping.
#pragma once

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/layout.hpp"
#include "engine/install/queue.hpp"
#include "engine/install/worker.hpp"
#include "json/json.hpp"
#include "net/service_http_client.hpp"
#include "service/release_builder.hpp"
#include "service/test_service.hpp"
#include "telemetry/context.hpp"
#include "testing/engine/test_engine.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::install_test {

using engine::Engine;
using test_service::BuiltRelease;
using test_service::ReleaseSpec;

// Ties the service, the engine and the record of its effects together for a test. Certificates,
// service and release builder are made once for a suite, while home folder, clock, waiter and
// engine are new for each test. A test publishes a release, which puts it in the service and in
// the engine's catalogue, then queues and runs the task, usually on its own thread; the views sent
// on the way collect in `events_`. Helpers that read the state, the views or the telemetry take
// the matching lock themselves, so they must be called without it.
class StillClock final : public clock::Clock {
public:
    std::uint64_t now() const override { return seconds; }
    std::uint64_t wall_now() const override { return seconds; }
    std::uint64_t unix_now() const override { return seconds; }
    std::atomic<std::uint64_t> seconds{1767225600};  // 2026-01-01T00:00:00Z
};

// Sleeps take no real time, but waits on a condition variable do, because another thread has to be
// able to signal them.
class RecordingWaiter final : public engine::Waiter {
public:
    bool wait_until_set(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
        // Waits 20 ms at most: a timeout of 500 ms returns after 20 with the value of `ready`, and
        // one of 5 ms is kept. A caller may therefore get false long before its own timeout, and
        // this wait adds nothing to `slept`.
        return cv.wait_for(lock, std::min(timeout, std::chrono::milliseconds(20)), ready);
    }
    void sleep_for(std::chrono::milliseconds duration) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex);
            sleeps.push_back(duration);
            slept += duration;
            // The hook is copied under the lock and called after its release, so it can call
            // `total` or replace `on_sleep` without blocking itself. The duration is already
            // counted by then.
            hook = on_sleep;
        }
        if (hook) hook();
    }
    std::chrono::milliseconds total() {
        std::lock_guard lock(mutex);
        return slept;
    }

    std::mutex mutex;
    std::vector<std::chrono::milliseconds> sleeps;
    std::chrono::milliseconds slept{0};
    std::function<void()> on_sleep;  // runs after each recorded sleep
};

// The catalogue of `state`, replaced by a copy of it that the test changes:
// the engine never changes a catalogue in place.
inline engine::Catalog& changed_catalog(engine::EngineState& state) {
    // A reader that still holds the old pointer keeps an unchanged catalogue. The caller must hold
    // the engine lock while it uses the returned reference. A state without a catalogue gets an
    // empty one.
    auto copy = std::make_shared<engine::Catalog>(state.catalog ? *state.catalog : engine::Catalog{});
    engine::Catalog& catalog = *copy;
    state.catalog = std::move(copy);
    return catalog;
}

class InstallTest : public ::testing::Test {
protected:
    // The order follows the needs: the certificates are written into the folder, and the service
    // starts with them.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        certificates_ = new test_service::TestCertificates();
        ASSERT_EQ(test_service::make_test_certificates(dir_->path(), *certificates_), "");
        service_ = test_service::TestService::start(*certificates_).release();
        ASSERT_NE(service_, nullptr);
        builder_ = new test_service::ReleaseBuilder(KV_TEST_GAME);
    }
    static void TearDownTestSuite() {
        // Reverse order of creation, so the service goes before its certificates and their folder.
        delete builder_;
        delete service_;
        delete certificates_;
        delete dir_;
    }

    void SetUp() override {
        // The service outlives the test, so rules and recorded requests of the previous one are
        // dropped first.
        service_->clear_rules();
        service_->clear_requests();
        engine_ = make_test_engine(builder_->keyring());
    }

    // Builds an engine on the current `home_`. Its monotonic time is the real steady clock plus
    // all recorded sleeps, so a sleep of 2000 ms moves it on by two seconds at once. The event
    // callback keeps a raw `this`, so the engine must not send events once the test object is
    // gone.
    std::shared_ptr<Engine> make_test_engine(manifest::Keyring keyring, std::string launcher_version = "1.4.0") {
        engine::testing::TestEngine parts{
            .home = home_,
            .origin = service_->origin(),
            .launcher_version = std::move(launcher_version),
            .keyring = std::move(keyring),
            .client = engine::testing::service_client(service_->origin(), certificates_->ca_file),
            .time = engine::EngineTime{
                clock_, [waiter = waiter_] { return std::chrono::steady_clock::now() + waiter->total(); }, waiter_},
            .events = [this](unsigned event, json::JsonValue payload) {
                // Copied under the lock and called outside it, which lets a hook use `last_view`.
                std::function<void(const json::JsonValue&)> hook;
                {
                    std::lock_guard lock(events_mutex_);
                    events_.emplace_back(event, payload);
                    hook = on_event_;
                }
                if (hook) hook(payload);
            }};
        EXPECT_NE(parts.client, nullptr);
        engine::EngineState state;
        state.catalog = std::make_shared<const engine::Catalog>();
        return parts.make(std::move(state));
    }

    // Builds the release, serves its archive at /files/<release_id>.zip with
    // an entity tag of its own, and offers it in the catalogue.
    BuiltRelease publish(const ReleaseSpec& spec, const std::string& query = "") {
        BuiltRelease built = builder_->build(spec);
        // Served before it is offered, so a worker that sees the release can already fetch it. The
        // tag is the first 16 digits of the archive's digest, in quotes, and so follows its
        // content.
        service_->add_file(built.release_id + ".zip", built.archive, "\"" + built.sha256.substr(0, 16) + "\"");
        offer(built, query);
        return built;
    }

    void offer(const BuiltRelease& built, const std::string& query = "") {
        engine::CatalogRelease release{
            .game_id = built.game_id,
            .id = built.release_id,
            .version = built.version,
            .revision = built.revision,
            .size = built.archive.size(),
            .unpacked_size = built.unpacked_size,
            .download_url = service_->origin() + "/files/" + built.release_id + ".zip" + query,
            .manifest = built.manifest,
            .signature = built.signature,
            .key_id = built.key_id,
        };
        auto state = engine_->lock();
        engine::Catalog& catalog = changed_catalog(*state);
        // A second release of a game replaces the first without listing the game twice, and
        // `try_emplace` leaves revocations already recorded as they are.
        if (!catalog.releases.contains(built.game_id)) catalog.game_ids.push_back(built.game_id);
        catalog.releases.insert_or_assign(built.game_id, std::move(release));
        catalog.revoked.try_emplace(built.game_id);
    }

    static ReleaseSpec release_spec(std::uint64_t n, std::string version = "1.0.0", std::uint64_t revision = 1) {
        ReleaseSpec spec;
        spec.release_id = test_service::test_release_id(n);
        spec.version = std::move(version);
        spec.revision = revision;
        // Reads `spec.version`, because the parameter has been moved from. The installed program
        // prints this version, which is how tests tell which release is on disk.
        spec.behaviour = "exit=0\nversion=" + spec.version + "\n";
        spec.extra_files = {{"data/readme.txt", "Bonne partie !\n", true, false},
                            {"data/level-1.bin", std::string(70000, 'L'), true, false}};
        return spec;
    }

    // Queues the game and runs its task once; the view the worker sent last.
    json::JsonValue install(const std::string& game_id) {
        auto queued = engine::request_install(*engine_, game_id);
        EXPECT_TRUE(queued.has_value()) << queued.error().message;
        EXPECT_TRUE(engine::run_next_task(*engine_));
        return last_view();
    }

    json::JsonValue last_view() {
        std::lock_guard lock(events_mutex_);
        return events_.empty() ? json::json_null() : events_.back().second;
    }
    void on_event(std::function<void(const json::JsonValue&)> hook) {
        std::lock_guard lock(events_mutex_);
        on_event_ = std::move(hook);
    }

    // The usage events of one type, in the order queued.
    std::vector<json::JsonValue> usage_events(std::string_view type) {
        std::vector<json::JsonValue> found;
        std::lock_guard lock(engine_->telemetry->mutex);
        for (const auto& event : engine_->telemetry->state.events) {
            if (json::get_json_str(event, "type") == type) found.push_back(event);
        }
        return found;
    }

    std::vector<test_service::RecordedRequest> downloads_of(const BuiltRelease& built) {
        std::vector<test_service::RecordedRequest> found;
        for (auto& request : service_->requests()) {
            if (request.path == "/files/" + built.release_id + ".zip") found.push_back(std::move(request));
        }
        return found;
    }

    // What the installed test game prints when started.
    std::string run_program_version() { return run_program(game_dir("lanterne") / "bin" / "lanterne").first; }

    // Runs a program and returns its standard output and exit status.
    static std::pair<std::string, int> run_program(const std::filesystem::path& program) {
        // Error output is merged into the text, so a program that cannot start shows the shell's
        // message there.
        const std::string command = program.string() + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return {"", -1};
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        // A normal exit gives its own code, and a program ended by a signal gives -1, the same
        // value as a pipe that could not be opened.
        const int status = ::pclose(pipe);
        return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }

    // The default library folder; tests that set `library_dir` cannot use the paths built from it.
    std::filesystem::path root() const { return home_ / "data"; }
    std::filesystem::path game_dir(const std::string& id) const { return root() / "Games" / id; }
    std::filesystem::path part_of(const BuiltRelease& built) const {
        return root() / "Downloads" / (built.release_id + ".zip.part");
    }
    std::filesystem::path meta_of(const BuiltRelease& built) const {
        return root() / "Downloads" / (built.release_id + ".zip.meta");
    }
    std::filesystem::path config() const { return home_ / "config"; }

    // Returns a copy, so nothing points into the state after the lock ends. Empty while the game
    // has no finished task.
    std::optional<engine::TaskRecord> finished(const std::string& id) {
        auto state = engine_->lock();
        auto found = state->finished.find(id);
        if (found == state->finished.end()) return std::nullopt;
        return found->second;
    }
    std::optional<store::InstalledGame> installed(const std::string& id) {
        auto state = engine_->lock();
        auto found = state->library.games.find(id);
        if (found == state->library.games.end()) return std::nullopt;
        return found->second;
    }
    std::optional<engine::TaskRecord> queued(const std::string& id) {
        auto state = engine_->lock();
        const auto* task = engine::find_task(*state, id);
        return task ? std::optional<engine::TaskRecord>(*task) : std::nullopt;
    }

    // Shared with the suites derived from this class; each suite makes and deletes its own set.
    static inline test::TempDir* dir_ = nullptr;
    static inline test_service::TestCertificates* certificates_ = nullptr;
    static inline test_service::TestService* service_ = nullptr;
    static inline test_service::ReleaseBuilder* builder_ = nullptr;

    test::TempDir home_dir_;
    // Set from `home_dir_`, which must therefore be declared above it.
    const std::filesystem::path home_ = home_dir_.path();
    std::shared_ptr<StillClock> clock_ = std::make_shared<StillClock>();
    std::shared_ptr<RecordingWaiter> waiter_ = std::make_shared<RecordingWaiter>();
    std::mutex events_mutex_;
    std::vector<std::pair<unsigned, json::JsonValue>> events_;
    std::function<void(const json::JsonValue&)> on_event_;
    // Declared last and so destroyed first, while the views and the mutex its callback uses still
    // exist.
    std::shared_ptr<Engine> engine_;
};

// The member of an object as text ("" when it is missing or not a string).
inline std::string text_of(const json::JsonValue& value, std::string_view key) {
    auto text = json::get_json_str(value, key);
    return text ? std::string(*text) : std::string();
}

// The result points into `view`, which must outlive it. A view without a task gives a shared null
// value, so lookups can be chained without a test.
inline const json::JsonValue& task_of(const json::JsonValue& view) {
    static const json::JsonValue none = json::json_null();
    const auto* task = json::get_json_field(view, "task");
    return task ? *task : none;
}

}  // namespace korvendil::install_test
