// Helpers for the tests of the online services that need an engine: a waiter
// that never blocks and records every wait, a scripted transport for timing
// rules, and an engine over a temporary config folder with no thread running
// and no usage statistics (a `TestEngine` with these and an event recorder).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "net/http_client.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/engine/test_engine.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::live_testing {

// A wait answers at once: woken when the flag was set, else a time-out of the
// asked length (time moves by hand). `on_wait` runs after each wait, with the
// signal's mutex released, so a test can stop the loop after so many passes.
class StepWaiter final : public engine::Waiter {
public:
    struct Wait {
        std::chrono::milliseconds timeout;
        bool woken;
    };

    bool wait_until_set(std::condition_variable&, std::unique_lock<std::mutex>& lock,
                        std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
        bool woken = ready();
        std::function<void()> hook;
        {
            std::lock_guard guard(mutex_);
            waits_.push_back({timeout, woken});
            hook = on_wait_;
        }
        if (hook) {
            lock.unlock();
            hook();
            lock.lock();
        }
        return woken;
    }
    void sleep_for(std::chrono::milliseconds) override {}

    void on_wait(std::function<void()> hook) {
        std::lock_guard guard(mutex_);
        on_wait_ = std::move(hook);
    }
    std::vector<Wait> waits() const {
        std::lock_guard guard(mutex_);
        return waits_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Wait> waits_;
    std::function<void()> on_wait_;
};

using EventLog = engine::testing::EventRecorder;

// A transport that answers `get` and `post_with_headers` from a script, in
// order, and records what it was asked. `during` runs inside the request, as
// a wake or a shutdown would come while it is under way.
class ScriptedClient final : public net::HttpClient {
public:
    struct Call {
        std::string method;
        std::string url;
        net::HttpHeaders headers;
        std::string body;
    };
    struct Answer {
        Result<net::HttpResponse> outcome;
        std::function<void()> during;
    };

    void push(Result<net::HttpResponse> outcome, std::function<void()> during = {}) {
        std::lock_guard lock(mutex_);
        answers_.push_back({std::move(outcome), std::move(during)});
    }
    void push_status(std::uint16_t status, std::string body, std::function<void()> during = {}) {
        push(net::HttpResponse{status, std::nullopt, std::move(body)}, std::move(during));
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    Result<net::HttpResponse> get(std::string_view url, std::optional<std::string_view>,
                                  std::uint64_t) const override {
        return answer({"GET", std::string(url), {}, {}});
    }
    Result<void> download(std::string_view, std::uint64_t, std::optional<std::string_view>, const net::HeadCallback&,
                          const net::ChunkCallback&) const override {
        return fail(ErrorKind::network, "pas de téléchargement ici");
    }
    Result<std::uint16_t> post_json(std::string_view, std::string_view) const override {
        return fail(ErrorKind::network, "pas de statistiques ici");
    }
    Result<net::HttpResponse> post_with_headers(std::string_view url, std::span<const net::HttpHeader> headers,
                                                std::string_view body, std::uint64_t) const override {
        return answer({"POST", std::string(url), net::HttpHeaders(headers.begin(), headers.end()), std::string(body)});
    }

private:
    Result<net::HttpResponse> answer(Call call) const {
        Answer next{fail(ErrorKind::network, "plus de réponse prévue"), {}};
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
            if (!answers_.empty()) {
                next = std::move(answers_.front());
                answers_.pop_front();
            }
        }
        if (next.during) next.during();
        return std::move(next.outcome);
    }

    mutable std::mutex mutex_;
    mutable std::deque<Answer> answers_;
    mutable std::vector<Call> calls_;
};

// An engine with its config folder under a temporary folder, the step
// waiter, the event log and the given transport; no thread runs.
struct LiveHarness {
    explicit LiveHarness(std::shared_ptr<net::HttpClient> client, engine::EngineState state = {},
                         std::string base_url = "https://service.test", bool test_mode = false,
                         std::string version = "1.4.0") {
        engine::EngineTime time = engine::EngineTime::system();
        time.waiter = waiter;
        engine = engine::testing::TestEngine{.home = dir.path(), .origin = std::move(base_url),
                                             .launcher_version = std::move(version), .client = std::move(client),
                                             .time = std::move(time), .events = events.sink(), .statistics = false,
                                             .test_mode = test_mode}
                     .make(std::move(state));
    }

    void shutdown_after_waits(std::size_t count) {
        waiter->on_wait([this, count] {
            if (waiter->waits().size() >= count) engine->lock()->shutdown = true;
        });
    }
    std::filesystem::path config_dir() const { return engine->config.config_dir; }

    test::TempDir dir;
    std::shared_ptr<StepWaiter> waiter = std::make_shared<StepWaiter>();
    EventLog events;
    std::shared_ptr<engine::Engine> engine;
};

}  // namespace korvendil::live_testing
