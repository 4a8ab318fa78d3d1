// Feedback, creators' pages and chat against the real HTTPS test service:
// an engine on the real transport, in test mode when asked, and a few
// helpers to read what the service received.
#pragma once

#include <memory>
#include <string>

#include "community/service_fixture.hpp"
#include "json/json.hpp"

namespace korvendil::social_testing {

class SocialTest : public online_testing::ServiceTest {
protected:
    // An engine talking to the test service; `test_mode` marks requests as test.
    static std::unique_ptr<live_testing::LiveHarness> engine_for(bool test_mode, engine::EngineState state = {}) {
        auto settings = test_settings();
        settings.get_timeout = std::chrono::milliseconds(1500);
        settings.post_with_headers_timeout = std::chrono::milliseconds(1500);
        auto client = std::make_shared<net::ServiceHttpClient>(make_client(std::move(settings), origin()));
        return std::make_unique<live_testing::LiveHarness>(std::move(client), std::move(state), origin(), test_mode);
    }

    // The one request the service received; fails the test otherwise.
    static test_service::RecordedRequest only_request() {
        auto requests = service().requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? test_service::RecordedRequest{} : requests.front();
    }

    static void stall(const std::string& path) {
        test_service::FaultRule slow;
        slow.stall_before_head_ms = 4000;
        service().set_rule(path, slow);
    }

    static std::string text(const json::JsonValue& value) { return json::to_json_text(value); }

    // The reply code of a failed reply, "ok" for a success.
    static std::string code_of(const json::JsonValue& reply) {
        if (json::get_json_bool(reply, "ok").value_or(false)) return "ok";
        const auto* error = json::get_json_field(reply, "error");
        auto code = error ? json::get_json_str(*error, "code") : std::nullopt;
        return code ? std::string(*code) : "no code";
    }
};

}  // namespace korvendil::social_testing
