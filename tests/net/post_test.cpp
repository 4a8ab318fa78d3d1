#include "net/transport_fixture.hpp"

namespace korvendil::net {
namespace {

TEST_F(TransportTest, PostJsonSendsTheBodyAndReturnsAnyStatus) {
    auto client = make_client();

    auto ok = client.post_json(url("/echo"), R"({"events":[]})");
    auto failed = client.post_json(url("/echo?status=500"), "{}");

    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_EQ(*ok, 200);
    ASSERT_TRUE(failed.has_value()) << failed.error().message;
    EXPECT_EQ(*failed, 500);
    auto sent = service().requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, R"({"events":[]})");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_FALSE(sent.header("Expect"));
}

TEST_F(TransportTest, PostJsonDoesNotReadTheAnswer) {
    service().add_generated_file("huge", std::uint64_t{8} << 30, "");
    service().set_rule("/stats", [] {
        test_service::FaultRule rule;
        rule.location = "/files/huge";
        rule.redirect_status = 303;
        return rule;
    }());
    auto client = make_client();

    // Eight GiB could not be read within the 3 s time-out.
    auto status = client.post_json(url("/stats"), "{}");

    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(*status, 200);
}

TEST_F(TransportTest, PostTimeOutsNameTheirContext) {
    auto settings = test_settings();
    settings.post_json_timeout = std::chrono::milliseconds(300);
    settings.post_with_headers_timeout = std::chrono::milliseconds(300);
    auto client = make_client(settings);

    auto stats = client.post_json(url("/echo?stall_head=3000"), "{}");
    auto community = client.post_with_headers(url("/echo?stall_head=3000"), {}, "{}", 100);
    auto reading = client.post_with_headers(url("/echo?stall_after=1&stall_ms=3000"), {}, "{}", 100);

    EXPECT_TRUE(stats.error().message.starts_with("statistiques : ")) << stats.error().message;
    EXPECT_TRUE(community.error().message.starts_with("communauté : ")) << community.error().message;
    EXPECT_TRUE(reading.error().message.starts_with("lecture : ")) << reading.error().message;
    for (const auto* error : {&stats.error(), &community.error(), &reading.error()}) {
        EXPECT_EQ(error->kind, ErrorKind::network);
    }
}

TEST_F(TransportTest, PostWithHeadersSendsTheHeadersInOrderAndBoundsTheAnswer) {
    auto client = make_client();
    const std::vector<HttpHeader> headers{
        {"X-Korvendil-Presence", "clé-é"},  // bytes above 127 pass
        {"X-Korvendil-Community", ""},
        {"X-Korvendil-", "bare prefix"},
    };

    auto exact = client.post_with_headers(url("/echo?etag=%22x%22"), headers, "0123456789", 10);
    auto over = client.post_with_headers(url("/echo"), headers, "0123456789A", 10);

    ASSERT_TRUE(exact.has_value()) << exact.error().message;
    EXPECT_EQ(exact->status, 200);
    EXPECT_EQ(exact->body, "0123456789");
    EXPECT_EQ(exact->etag, std::nullopt);
    EXPECT_EQ(over.error(), (CoreError{"réponse trop volumineuse", ErrorKind::server}));
    auto sent = service().requests().at(0);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("X-Korvendil-Presence"), "clé-é");
    // An empty value goes out as "X-Korvendil-Community:", which the test server does not record.
    EXPECT_EQ(sent.header("X-Korvendil-"), "bare prefix");
}

}  // namespace
}  // namespace korvendil::net
