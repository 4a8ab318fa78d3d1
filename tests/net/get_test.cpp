#include <limits>
#include <thread>

#include "net/transport_fixture.hpp"

namespace korvendil::net {
namespace {

using test_service::FaultRule;

TEST_F(TransportTest, GetReturnsStatusEntityTagAndBodyWithOurHeaders) {
    service().add_file("doc.json", R"({"a":1})", "\"v1\"");
    auto client = make_client();

    auto response = client.get(url("/files/doc.json"), std::nullopt, 1024);

    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->etag, "\"v1\"");
    EXPECT_EQ(response->body, R"({"a":1})");
    auto sent = service().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("User-Agent"), "KORVENDIL/1.2.3 (Linux; deb)");
    EXPECT_FALSE(sent[0].header("Accept-Encoding"));
    EXPECT_FALSE(sent[0].header("If-None-Match"));
}

TEST_F(TransportTest, GetSendsTheEntityTagAndReturnsNotModified) {
    service().add_file("doc.json", "body", "\"v2\"");
    auto client = make_client();

    auto response = client.get(url("/files/doc.json"), "\"v2\"", 1024);

    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 304);
    EXPECT_EQ(response->body, "");
    EXPECT_EQ(service().requests().at(0).header("If-None-Match"), "\"v2\"");
}

TEST_F(TransportTest, GetAcceptsABodyOfExactlyTheLimitAndRefusesOneByteMore) {
    service().add_file("ten", "0123456789", "");
    service().add_file("eleven", "0123456789A", "");
    auto client = make_client();

    auto exact = client.get(url("/files/ten"), std::nullopt, 10);
    auto over = client.get(url("/files/eleven"), std::nullopt, 10);
    auto chunked_over = client.get(url("/files/eleven?chunked=1"), std::nullopt, 10);
    auto unbounded = client.get(url("/files/ten"), std::nullopt, std::numeric_limits<std::uint64_t>::max());

    ASSERT_TRUE(exact.has_value()) << exact.error().message;
    EXPECT_EQ(exact->body, "0123456789");
    ASSERT_TRUE(unbounded.has_value()) << unbounded.error().message;
    EXPECT_EQ(unbounded->body, "0123456789");
    for (const auto& refused : {over, chunked_over}) {
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), (CoreError{"réponse trop volumineuse", ErrorKind::server}));
    }
}

TEST_F(TransportTest, GetStopsReadingAnOverlongBodyEarly) {
    service().add_generated_file("huge", std::uint64_t{8} << 30, "\"g\"");
    auto client = make_client();

    auto response = client.get(url("/files/huge"), std::nullopt, 100);

    // Eight GiB would take far longer than the 3 s time-out to read.
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::server);
}

TEST_F(TransportTest, GetReturnsAnyStatusAsAResponse) {
    auto client = make_client();
    for (int status : {404, 429, 500, 503}) {
        auto response = client.get(url("/echo?status=" + std::to_string(status)), std::nullopt, 100);
        ASSERT_TRUE(response.has_value()) << response.error().message;
        EXPECT_EQ(response->status, status);
        EXPECT_EQ(response->body, "echo");
    }
}

TEST_F(TransportTest, EntityTagsWithOddBytesAreAbsentAndAnEmptyOneIsEmpty) {
    auto client = make_client();
    struct Case {
        const char* query;
        std::optional<std::string> etag;
    } cases[] = {
        {"etag=%22caf%C3%A9%22", std::nullopt},  // bytes above 126
        {"etag=%22a%7Fb%22", std::nullopt},      // DEL
        {"etag=", ""},
        {"etag=W/%22x%09y%22", "W/\"x\ty\""},
    };
    for (const auto& c : cases) {
        auto response = client.get(url(std::string("/echo?") + c.query), std::nullopt, 100);
        ASSERT_TRUE(response.has_value()) << c.query << ": " << response.error().message;
        EXPECT_EQ(response->etag, c.etag) << c.query;
    }
}

TEST_F(TransportTest, ABodyLongerThanAnnouncedIsCutToTheAnnouncedLength) {
    service().add_file("short", "12345", "");
    auto client = make_client();

    auto response = client.get(url("/files/short?extra=50"), std::nullopt, 1000);
    // The surplus left on that connection must not reach the next request.
    auto next = client.get(url("/files/short"), std::nullopt, 1000);

    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->body, "12345");
    ASSERT_TRUE(next.has_value()) << next.error().message;
    EXPECT_EQ(next->body, "12345");
}

TEST_F(TransportTest, GetFailuresNameTheirStage) {
    service().add_file("cut", std::string(100000, 'c'), "");
    auto settings = test_settings();
    settings.get_timeout = std::chrono::milliseconds(400);
    auto client = make_client(settings);

    auto cut = client.get(url("/files/cut?cut=5000"), std::nullopt, 1 << 20);
    auto stalled_head = client.get(url("/files/cut?stall_head=3000"), std::nullopt, 1 << 20);
    auto stalled_body = client.get(url("/files/cut?stall_after=10&stall_ms=3000"), std::nullopt, 1 << 20);

    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().kind, ErrorKind::network);
    EXPECT_TRUE(cut.error().message.starts_with("lecture : ")) << cut.error().message;
    ASSERT_FALSE(stalled_head.has_value());
    EXPECT_EQ(stalled_head.error().kind, ErrorKind::network);
    EXPECT_TRUE(stalled_head.error().message.starts_with("requête : ")) << stalled_head.error().message;
    ASSERT_FALSE(stalled_body.has_value());
    EXPECT_EQ(stalled_body.error().kind, ErrorKind::network);
    EXPECT_TRUE(stalled_body.error().message.starts_with("lecture : ")) << stalled_body.error().message;
}

TEST_F(TransportTest, ManyThreadsShareOneClient) {
    service().add_generated_file("shared", 300000, "\"s\"");
    auto client = make_client();
    std::string expected(300000, '\0');
    test_service::ServedFile{"", 300000, "", true}.read(0, expected.data(), expected.size());

    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto response = client.get(url("/files/shared"), std::nullopt, 1 << 20);
                if (response && response->status == 200 && response->body == expected) ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(good, 80);
}

}  // namespace
}  // namespace korvendil::net
