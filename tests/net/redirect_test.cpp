#include "net/transport_fixture.hpp"

namespace korvendil::net {
namespace {

using test_service::FaultRule;

FaultRule redirect_to(std::string location, int status = 302) {
    FaultRule rule;
    rule.location = std::move(location);
    rule.redirect_status = status;
    return rule;
}

class RedirectTest : public TransportTest {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        service().add_file("target", "arrivé", "\"t\"");
    }
};

TEST_F(RedirectTest, SameOriginRedirectsAreFollowed) {
    service().set_rule("/moved-relative", redirect_to("/files/target", 301));
    service().set_rule("/moved-absolute", redirect_to(url("/files/target"), 308));
    auto client = make_client();
    for (const char* path : {"/moved-relative", "/moved-absolute"}) {
        auto response = client.get(url(path), std::nullopt, 100);
        ASSERT_TRUE(response.has_value()) << response.error().message;
        EXPECT_EQ(response->status, 200) << path;
        EXPECT_EQ(response->body, "arrivé") << path;
        EXPECT_EQ(response->etag, "\"t\"") << path;
    }
}

TEST_F(RedirectTest, FourRedirectsAreFollowedAndTheFifthIsReturned) {
    auto client = make_client();

    auto four = client.get(url("/hops/3/files/target"), std::nullopt, 100);
    service().clear_requests();
    auto five = client.get(url("/hops/4/files/target"), std::nullopt, 100);

    ASSERT_TRUE(four.has_value()) << four.error().message;
    EXPECT_EQ(four->status, 200);
    ASSERT_TRUE(five.has_value()) << five.error().message;
    EXPECT_EQ(five->status, 302);
    EXPECT_EQ(five->body, "redirection");
    EXPECT_EQ(service().requests().size(), 5u);
}

TEST_F(RedirectTest, ALoopEndsWithItsOwnRedirect) {
    auto client = make_client();

    auto response = client.get(url("/loop"), std::nullopt, 100);

    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(service().requests().size(), 5u);
}

TEST_F(RedirectTest, RedirectsLeavingTheOriginAreReturned) {
    auto other = test_service::TestService::start(*certificates_);
    ASSERT_NE(other, nullptr);
    other->add_file("target", "ailleurs", "");
    const std::string port = std::to_string(service().port());
    service().set_rule("/host", redirect_to("https://localhost:" + port + "/files/target"));
    service().set_rule("/port", redirect_to(other->origin() + "/files/target", 307));
    service().set_rule("/scheme", redirect_to("http://127.0.0.1:" + port + "/files/target"));
    service().set_rule("/userinfo", redirect_to(origin() + "@localhost:" + port + "/files/target"));
    auto client = make_client();

    for (const char* path : {"/host", "/port", "/scheme", "/userinfo"}) {
        service().clear_requests();
        auto response = client.get(url(path), std::nullopt, 100);
        ASSERT_TRUE(response.has_value()) << path << ": " << response.error().message;
        EXPECT_NE(response->status, 200) << path;
        EXPECT_GE(response->status, 300) << path;
        EXPECT_EQ(service().requests().size(), 1u) << path;
    }
    EXPECT_TRUE(other->requests().empty());
}

TEST_F(RedirectTest, ADownloadFollowsWithItsRangeAndSeesTheFinalHead) {
    service().set_rule("/latest.zip", redirect_to("/files/target"));
    auto client = make_client();
    std::vector<DownloadHead> heads;
    std::string body;

    auto result = client.download(
        url("/latest.zip"), 2, "\"t\"",
        [&](const DownloadHead& head) -> Result<void> { heads.push_back(head); return {}; },
        [&](std::string_view bytes) -> Result<bool> { body.append(bytes); return true; });

    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].status, 206);
    EXPECT_EQ(heads[0].range_start, 2u);
    EXPECT_EQ(body, std::string("arrivé").substr(2));
    EXPECT_EQ(service().requests().at(1).header("Range"), "bytes=2-");
}

TEST_F(RedirectTest, APostKeepsItsBodyOn307AndBecomesAGetOn303) {
    service().set_rule("/keep", redirect_to("/echo", 307));
    service().set_rule("/see-other", redirect_to("/echo", 303));
    auto client = make_client();
    const std::vector<HttpHeader> headers{{"X-Korvendil-Presence", "clé"}};

    auto kept = client.post_with_headers(url("/keep"), headers, R"({"p":1})", 100);
    auto seen = client.post_with_headers(url("/see-other"), headers, R"({"p":1})", 100);

    ASSERT_TRUE(kept.has_value()) << kept.error().message;
    EXPECT_EQ(kept->body, R"({"p":1})");
    ASSERT_TRUE(seen.has_value()) << seen.error().message;
    EXPECT_EQ(seen->body, "echo");
    auto sent = service().requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].header("X-Korvendil-Presence"), "clé");
    EXPECT_EQ(sent[3].method, "GET");
    EXPECT_EQ(sent[3].header("X-Korvendil-Presence"), "clé");
}

}  // namespace
}  // namespace korvendil::net
