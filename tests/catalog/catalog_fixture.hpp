// Catalogue passes against the real HTTPS test service on loopback: an engine
// with the real transport (short time-outs), a keyring that trusts this run's
// release-signing key, the stepping waiter and an event log. News and
// community passes follow a good catalogue pass, as in the launcher.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog/catalog_sync.hpp"
#include "engine/engine.hpp"
#include "engine/news/news_sync.hpp"
#include "engine_community/community_sync.hpp"
#include "engine_live/live_fixture.hpp"
#include "net/event_sink.hpp"
#include "net/transport_fixture.hpp"
#include "service/catalog_document.hpp"
#include "service/release_builder.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::catalog_test {

constexpr const char* kCatalogRoute = "/api/v1/catalog";

struct Harness {
    test::TempDir dir;
    std::shared_ptr<live_testing::StepWaiter> waiter = std::make_shared<live_testing::StepWaiter>();
    live_testing::EventLog events;
    std::shared_ptr<engine::Engine> engine;

    std::filesystem::path cache_file() const { return engine->config.cache_dir / engine::kCatalogCacheFileName; }
};

class CatalogServiceTest : public net::TransportTest {
protected:
    static void SetUpTestSuite() {
        net::TransportTest::SetUpTestSuite();
        builder_ = new test_service::ReleaseBuilder(KV_TEST_GAME);
    }
    static void TearDownTestSuite() {
        delete builder_;
        builder_ = nullptr;
        net::TransportTest::TearDownTestSuite();
    }
    void SetUp() override {
        net::TransportTest::SetUp();
        service().clear_replies();
    }

    // An engine talking to the test service (or to `base`).
    static std::unique_ptr<Harness> harness(engine::EngineState state = {}, std::string base = origin()) {
        auto settings = test_settings();
        settings.get_timeout = std::chrono::milliseconds(1500);
        auto client = std::make_shared<net::ServiceHttpClient>(make_client(std::move(settings), base));
        auto made = std::make_unique<Harness>();
        engine::EngineConfig config;
        config.data_dir = made->dir / "data";
        config.config_dir = made->dir / "config";
        config.cache_dir = made->dir / "cache";
        config.logs_dir = made->dir / "logs";
        config.base_url = base;
        config.origin = base;
        config.launcher_version = "1.4.0";
        config.keyring = builder_->keyring();
        config.updater_target = "linux";
        engine::EngineTime time = engine::EngineTime::system();
        time.waiter = made->waiter;
        made->engine = engine::make_engine(std::move(config), std::move(state),
                                           engine::EngineServices{.client = std::move(client),
                                                                  .events = made->events.sink(),
                                                                  .time = std::move(time),
                                                                  .telemetry = nullptr});
        return made;
    }

    // The passes of the launcher: the catalogue, then news and community.
    static engine::CatalogSyncParts parts(engine::CatalogEnvironment environment = {}) {
        return {std::move(environment), engine::news::sync_news, engine_community::sync_community};
    }

    // Serves `document` as the public catalogue with the entity tag `etag`.
    static void publish(const std::string& document, const std::string& etag) {
        service().add_file(test_service::kCatalogDocumentFile, document, etag);
    }

    // The requests the service received on one path, in order.
    static std::vector<test_service::RecordedRequest> requests_to(const std::string& path) {
        std::vector<test_service::RecordedRequest> found;
        for (auto& request : service().requests())
            if (request.path == path) found.push_back(request);
        return found;
    }
    static std::vector<std::string> requested_paths() {
        std::vector<std::string> paths;
        for (auto& request : service().requests()) paths.push_back(request.path);
        return paths;
    }

    // The catalogue's own events (the news and community passes send theirs too).
    static std::vector<std::pair<unsigned, json::JsonValue>> catalog_events(const Harness& harness) {
        std::vector<std::pair<unsigned, json::JsonValue>> found;
        for (auto& event : harness.events.events())
            if (event.first <= net::kEventGameChanged) found.push_back(std::move(event));
        return found;
    }
    static std::vector<unsigned> event_numbers(const Harness& harness) {
        std::vector<unsigned> numbers;
        for (const auto& [number, payload] : catalog_events(harness)) numbers.push_back(number);
        return numbers;
    }

    static inline test_service::ReleaseBuilder* builder_ = nullptr;
};

}  // namespace korvendil::catalog_test
