// What the news and community-document pass tests share: the requests the
// service got for a path, the cached copies, overlapping passes, and a table
// of failing answers that must leave the last valid document in place.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "community/service_fixture.hpp"
#include "engine/news/cached_document.hpp"
#include "log/log.hpp"

namespace korvendil::online_testing {

class DocumentPassTest : public ServiceTest {
protected:
    using Pass = void (*)(engine::Engine&);

    static std::vector<test_service::RecordedRequest> requests_to(std::string_view path) {
        std::vector<test_service::RecordedRequest> found;
        for (auto& request : service().requests())
            if (request.path == path) found.push_back(request);
        return found;
    }

    // The body of the cached copy `file_name` in the harness's cache folder.
    static std::optional<std::string> cached_body(const live_testing::LiveHarness& harness,
                                                  std::string_view file_name) {
        auto copy = engine::news::read_cached_document(harness.engine->config.cache_dir / file_name);
        return copy ? std::optional(copy->body) : std::nullopt;
    }

    // A new engine whose cache folder holds a copy of `from`'s.
    static std::unique_ptr<live_testing::LiveHarness> harness_with_cache_of(const live_testing::LiveHarness& from) {
        auto copy = harness();
        std::filesystem::copy(from.engine->config.cache_dir, copy->engine->config.cache_dir,
                              std::filesystem::copy_options::recursive);
        return copy;
    }

    // Two passes at once against a slow answer: the later one asks with the
    // tag the earlier one stored, one event goes out, and the copy is whole.
    static void check_overlapping_passes(Pass pass, const std::string& path, std::string_view copy_name,
                                         const std::string& body) {
        service().set_rule(path, test_service::FaultRule{.stall_before_head_ms = 300});
        auto harness = ServiceTest::harness();
        std::thread first([&] { pass(*harness->engine); });
        std::thread second([&] { pass(*harness->engine); });
        first.join();
        second.join();
        service().clear_rules();
        auto requests = requests_to(path);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].header("If-None-Match").has_value() + requests[1].header("If-None-Match").has_value(), 1);
        EXPECT_EQ(harness->events.events().size(), 1u);
        EXPECT_EQ(cached_body(*harness, copy_name), body);
    }

    // One failing answer and the record it must leave.
    struct FailureCase {
        const char* name;
        std::function<void()> arrange;
        log::LogLevel level;
        const char* logged;
    };

    // Runs the pass once per case on an engine that holds a valid document
    // whose cached copy is `body`; `check_kept` asserts the document in memory.
    static void check_failures_keep_document(live_testing::LiveHarness& harness, Pass pass,
                                             std::span<const FailureCase> cases, std::string_view copy_name,
                                             const std::string& body,
                                             const std::function<void(const char* name)>& check_kept) {
        const std::size_t events = harness.events.events().size();
        for (const auto& c : cases) {
            service().clear_rules();
            c.arrange();
            log::LogCapture capture;
            pass(*harness.engine);
            EXPECT_TRUE(capture.contains(c.level, c.logged)) << c.name;
            EXPECT_EQ(cached_body(harness, copy_name), body) << c.name;
            check_kept(c.name);
        }
        service().clear_rules();
        EXPECT_EQ(harness.events.events().size(), events);
    }
};

}  // namespace korvendil::online_testing
