// Helpers for the news tests: an engine whose wall clock a test sets, with
// no thread running, and small builders of news documents.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.hpp"
#include "engine/engine.hpp"
#include "engine_live/live_fixture.hpp"
#include "testing/engine/test_engine.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::news_testing {

inline constexpr std::string_view kOrigin = "https://service.test";
inline constexpr std::uint64_t kNow = 1790000000;  // 2026-09-21T14:13:20Z

// A well-formed news id, distinct for every n.
inline std::string news_id(unsigned n) { return fmt::format("01HNEWS{:019}", n); }

// One valid element of "items"; `extra` is spliced in as further members
// (",\"pinned\":true"), and a member named twice is refused by the reader,
// so rows that change a member leave it out of `base`.
inline std::string news_element(std::string_view id, std::string_view extra = {},
                                std::string_view published_at = "2026-09-20T10:00:00Z") {
    return fmt::format(R"({{"id":"{}","published_at":"{}","title":{{"fr":"Titre","en":"Title"}}{}}})", id,
                       published_at, extra);
}

inline std::string news_document(const std::vector<std::string>& elements) {
    std::string items;
    for (const auto& element : elements) items += (items.empty() ? "" : ",") + element;
    return fmt::format(R"({{"schema":1,"items":[{}]}})", items);
}

// An engine for the service "https://service.test" whose wall clock reads
// `now`; events go to `events`.
struct NewsEngine {
    explicit NewsEngine(std::shared_ptr<net::HttpClient> client = nullptr, engine::EngineState state = {},
                        bool test_mode = false) {
        engine::EngineTime time = engine::EngineTime::system();
        time.wall = std::make_shared<clock::FunctionClock>([clock = now] { return clock->load(); });
        engine = engine::testing::TestEngine{.home = dir.path(), .origin = std::string(kOrigin),
                                             .client = std::move(client), .time = std::move(time),
                                             .events = events.sink(), .statistics = false, .test_mode = test_mode}
                     .make(std::move(state));
    }

    std::filesystem::path read_state_file() const { return engine->config.config_dir / "news.json"; }

    test::TempDir dir;
    std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(kNow);
    live_testing::EventLog events;
    std::shared_ptr<engine::Engine> engine;
};

}  // namespace korvendil::news_testing
