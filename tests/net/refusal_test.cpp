#include "net/transport_fixture.hpp"

namespace korvendil::net {
namespace {

TEST_F(TransportTest, AddressesOutsideTheBaseAreRefusedBeforeAnythingIsSent) {
    const std::string base = origin() + "/api";
    auto client = make_client(test_settings(), base);
    const std::string refused[] = {
        base, base + "?q=1", base + "x/files/a", origin() + "/files/a", "https://localhost/api/files/a", "",
    };
    const CoreError expected{"adresse refusée : hors du service KORVENDIL", ErrorKind::network};
    for (const auto& address : refused) {
        EXPECT_EQ(client.get(address, std::nullopt, 10).error(), expected) << address;
        EXPECT_EQ(client.post_json(address, "{}").error(), expected) << address;
        EXPECT_EQ(client.post_with_headers(address, {}, "{}", 10).error(), expected) << address;
        bool called = false;
        auto download = client.download(
            address, 0, std::nullopt, [&](const DownloadHead&) -> Result<void> { called = true; return {}; },
            [&](std::string_view) -> Result<bool> { called = true; return true; });
        EXPECT_EQ(download.error(), expected) << address;
        EXPECT_FALSE(called);
    }
    EXPECT_TRUE(service().requests().empty());

    auto accepted = client.get(base + "/files/none", std::nullopt, 100);
    ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
    EXPECT_EQ(accepted->status, 404);
}

TEST_F(TransportTest, RefusedCallerHeadersStopTheRequestBeforeAnythingIsSent) {
    auto client = make_client();
    const HttpHeader refused[] = {
        {"x-korvendil-presence", "k"},       // the prefix is case-sensitive
        {"X-Korvendil", "k"},                // shorter than the prefix
        {"Authorization", "k"},
        {"X-Korvendil-A", "a\tb"},
        {"X-Korvendil-A", "a\nb"},
        {"X-Korvendil-A", "a\x7f"},
        {"X-Korvendil-A\r\nHost", "evil"},   // no header smuggled through the name
        {"X-Korvendil-A: b", "c"},
    };
    for (const auto& header : refused) {
        std::vector<HttpHeader> headers{{"X-Korvendil-Community", "fine"}, header};
        auto response = client.post_with_headers(url("/echo"), headers, "{}", 100);
        ASSERT_FALSE(response.has_value()) << header.name;
        EXPECT_EQ(response.error(), (CoreError{"en-tête refusé", ErrorKind::unknown})) << header.name;
    }
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(TransportTest, FailureTextsNeverCarryTheQuery) {
    // A port on which nothing listens: bind one, then close it.
    int closed_port = 0;
    {
        auto other = test_service::TestService::start(*certificates_);
        ASSERT_NE(other, nullptr);
        closed_port = other->port();
    }
    const std::string base = "https://127.0.0.1:" + std::to_string(closed_port);
    auto settings = test_settings();
    settings.origin = base;
    auto client = make_client(settings, base);

    auto get = client.get(base + "/catalog?token=secret-tester-token", std::nullopt, 100);
    auto post = client.post_json(base + "/stats?token=secret-tester-token", "{}");
    auto bad = client.get(base + "/a b?token=secret-tester-token", std::nullopt, 100);

    for (const auto* error : {&get.error(), &post.error(), &bad.error()}) {
        EXPECT_EQ(error->kind, ErrorKind::network);
        EXPECT_EQ(error->message.find("secret"), std::string::npos) << error->message;
        EXPECT_EQ(error->message.find("token"), std::string::npos) << error->message;
    }
    EXPECT_TRUE(get.error().message.starts_with("requête : ")) << get.error().message;
    EXPECT_TRUE(post.error().message.starts_with("statistiques : ")) << post.error().message;
}

TEST_F(TransportTest, TheSystemStoreDoesNotTrustTheTestAuthority) {
    auto platform = PlatformHttpClient::create(test_settings());
    ASSERT_TRUE(platform.has_value());
    ServiceHttpClient client(std::move(*platform), origin());

    auto response = client.get(url("/echo"), std::nullopt, 100);

    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::network);
    EXPECT_TRUE(response.error().message.starts_with("requête : ")) << response.error().message;
}

TEST_F(TransportTest, PlainHttpIsRefusedWhenTheClientIsHttpsOnly) {
    const std::string base = "http://127.0.0.1:" + std::to_string(service().port());
    auto client = make_client(test_settings(), base);

    auto response = client.get(base + "/echo", std::nullopt, 100);

    ASSERT_FALSE(response.has_value());
    EXPECT_TRUE(response.error().message.starts_with("requête : ")) << response.error().message;
    EXPECT_TRUE(service().requests().empty());
}

}  // namespace
}  // namespace korvendil::net
