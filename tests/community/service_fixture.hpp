// The online services against the real HTTPS test service on loopback: an
// engine whose transport is the real one, with short time-outs.
#pragma once

#include <memory>
#include <string>

#include "engine_live/live_fixture.hpp"
#include "net/transport_fixture.hpp"

namespace korvendil::online_testing {

class ServiceTest : public net::TransportTest {
protected:
    void SetUp() override {
        net::TransportTest::SetUp();
        service().clear_replies();
    }

    // An engine talking to the test service (or to `base`).
    static std::unique_ptr<live_testing::LiveHarness> harness(engine::EngineState state = {},
                                                              std::string base = origin()) {
        auto settings = test_settings();
        settings.get_timeout = std::chrono::milliseconds(1500);
        settings.post_with_headers_timeout = std::chrono::milliseconds(1500);
        auto client = std::make_shared<net::ServiceHttpClient>(make_client(std::move(settings), base));
        return std::make_unique<live_testing::LiveHarness>(std::move(client), std::move(state), base);
    }

    static void script(const std::string& path, int status, std::string body) {
        service().set_reply(path, {status, std::move(body), {}});
    }
};

}  // namespace korvendil::online_testing
