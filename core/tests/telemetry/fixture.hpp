// A statistics context on a temporary config folder, with hand-driven clocks
// and a scripted transport.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clock/clock.hpp"
#include "json/json.hpp"
#include "net/http_client.hpp"
#include "telemetry/context.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::telemetry::testing {

// Answers post_json from a script; the other operations are not used by statistics.
class ScriptedClient final : public net::HttpClient {
public:
    // Copies the arguments, since post_json receives views that may not outlive the call.
    struct Post {
        std::string url;
        std::string body;
    };
    // Each call pops the next answer (a status or an error); the last one repeats.
    mutable std::vector<Result<std::uint16_t>> answers{std::uint16_t{200}};
    // Runs during the request, without the statistics lock held.
    std::function<void()> during_request;
    // Mutable, like answers, because post_json is const in the interface and yet has to record the
    // request and advance the script.
    mutable std::vector<Post> posts;

    Result<net::HttpResponse> get(std::string_view, std::optional<std::string_view>, std::uint64_t) const override {
        return fail(ErrorKind::network, "inutilisé");
    }
    Result<void> download(std::string_view, std::uint64_t, std::optional<std::string_view>, const net::HeadCallback&,
                          const net::ChunkCallback&) const override {
        return fail(ErrorKind::network, "inutilisé");
    }
    Result<std::uint16_t> post_json(std::string_view url, std::string_view body) const override {
        // The request is recorded before the hook runs, so the hook can already find it in posts.
        posts.push_back({std::string(url), std::string(body)});
        if (during_request) during_request();
        // Answers are used from the front, and the last is never erased: a script of 500, 200
        // gives 500, 200, 200 and so on. A script set by a test must hold at least one answer, as
        // front() on an empty vector is undefined.
        auto answer = answers.front();
        if (answers.size() > 1) answers.erase(answers.begin());
        return answer;
    }
    Result<net::HttpResponse> post_with_headers(std::string_view, std::span<const net::HttpHeader>, std::string_view,
                                                std::uint64_t) const override {
        return fail(ErrorKind::network, "inutilisé");
    }
};

// The two clocks are separate fields, so a test can move one alone to imitate a sleep or a clock
// adjustment.
struct FakeTime {
    std::chrono::steady_clock::time_point mono{std::chrono::hours(1000)};
    std::uint64_t wall = 1751234567;  // 2025-06-29T21:22:47Z

    void advance(std::chrono::seconds s) {
        mono += s;
        wall += static_cast<std::uint64_t>(s.count());
    }
};

// The clock functions built in the constructor capture this, so the context must not be used after
// its fixture is gone, and a copied fixture would still read the original's time.
struct StatsFixture {
    korvendil::test::TempDir dir{korvendil::test::TempDir::Place::memory};
    FakeTime time;
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
    std::shared_ptr<TelemetryContext> context;

    explicit StatsFixture(bool enabled = true, UsageCounters counters = {}) {
        TelemetryConfig config;
        config.config_dir = dir.path();
        config.service_base = "https://service.test";
        config.launcher_version = "1.10.0";
        config.os_info = sysinfo::OsInfo{"linux-debian", 12, "x86_64"};
        config.channel = "linux";
        config.client = client;
        config.clock = std::make_shared<clock::FunctionClock>([this] { return time.wall; });
        config.time = TelemetryTime{[this] { return time.mono; }, [this] { return time.wall; }};
        context = make_telemetry_context(std::move(config), enabled, std::move(counters), {}, {});
    }

    // Gives the state without taking the context's mutex, so use it only while no other thread is
    // working on the context.
    TelemetryState& state() { return context->state; }
    // Each queued event must have a text "type", because the lookup is dereferenced unchecked.
    std::vector<std::string> event_types() {
        std::vector<std::string> types;
        for (const auto& e : context->state.events) types.emplace_back(*json::get_json_str(e, "type"));
        return types;
    }
    // The queue must not be empty, and the pointer leads into the last event, so read it before
    // recording another.
    const json::JsonValue* last_event_field(std::string_view key) {
        return json::get_json_field(context->state.events.back(), key);
    }
};

}  // namespace korvendil::telemetry::testing
