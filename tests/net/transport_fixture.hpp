// The transport against a real HTTPS test service on loopback.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "net/service_http_client.hpp"
#include "service/test_service.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::net {

// Starts one HTTPS test service on loopback for the whole suite and hands tests clients built with
// its CA file and short time limits. The certificate files are made in the temporary folder, so
// folder, certificates and service are created in that order and deleted in reverse. Because the
// service outlives a single test, SetUp drops its rules and recorded requests, which keeps one
// test's faults and counts out of the next.
class TransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        certificates_ = new test_service::TestCertificates();
        auto problem = test_service::make_test_certificates(dir_->path(), *certificates_);
        ASSERT_EQ(problem, "");
        // The static raw pointer takes over ownership here; TearDownTestSuite deletes it.
        service_ = test_service::TestService::start(*certificates_).release();
        ASSERT_NE(service_, nullptr);
    }
    static void TearDownTestSuite() {
        delete service_;
        delete certificates_;
        delete dir_;
    }
    void SetUp() override {
        service_->clear_rules();
        service_->clear_requests();
    }

    static test_service::TestService& service() { return *service_; }
    static std::string origin() { return service_->origin(); }
    static std::string url(const std::string& path) { return service_->origin() + path; }

    // Short settings, so that time-outs show within a second or two.
    static HttpClientSettings test_settings() {
        HttpClientSettings settings;
        settings.user_agent = make_user_agent("1.2.3", "deb");
        settings.origin = origin();
        settings.connect_timeout = std::chrono::milliseconds(2000);
        settings.stall_timeout = std::chrono::milliseconds(1000);
        settings.get_timeout = std::chrono::milliseconds(3000);
        settings.post_json_timeout = std::chrono::milliseconds(3000);
        settings.post_with_headers_timeout = std::chrono::milliseconds(3000);
        return settings;
    }

    // Default arguments are evaluated at each call, so the origin is read after SetUpTestSuite has
    // started the service. A test that passes its own `base` still gets settings that name the
    // service's origin.
    static ServiceHttpClient make_client(HttpClientSettings settings = test_settings(),
                                         std::string base = service_->origin()) {
        auto platform = PlatformHttpClient::create(std::move(settings), certificates_->ca_file);
        EXPECT_TRUE(platform.has_value());
        return ServiceHttpClient(std::move(*platform), std::move(base));
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline test_service::TestCertificates* certificates_ = nullptr;
    static inline test_service::TestService* service_ = nullptr;
};

}  // namespace korvendil::net
