/*
 * Sends community and chat requests through the real transport and checks three things: what
 * reached the service, what the caller gets back, and what was logged. A test scripts the reply or
 * fault for a path first, then makes the call, which returns either the raw body or a
 * CommunityRefusal. The installation key lives in the engine state and is created on demand, so
 * tests read it back under the lock after a request.
 */
#include "engine_community/service_request.hpp"

#include "community/service_reply.hpp"
#include "community/service_fixture.hpp"
#include "log/log.hpp"

namespace korvendil::online_testing {
namespace {

using community::CommunityRefusal;
using community::ReplyCode;
using engine_community::chat_request;
using engine_community::community_request;

constexpr const char* kRating = "/api/v1/community/games/lumen-drift/rating";
constexpr const char* kFeed = "/api/v1/chat/feed";

TEST_F(ServiceTest, CommunityRequestSendsTheKeyAsItsOnlyOwnHeader) {
    auto h = harness();
    log::LogCapture capture;

    auto answer = community_request(*h->engine, kRating, R"({"score":4})");

    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, R"({"ok":true})");
    auto key = h->engine->lock()->community.key;
    // The header and log checks below dereference or compare this key, and an empty optional would
    // make them meaningless.
    ASSERT_TRUE(key && store::is_installation_key(*key));
    auto sent = service().requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, kRating);
    EXPECT_EQ(sent.body, R"({"score":4})");
    EXPECT_EQ(sent.header("X-Korvendil-Community"), key);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("User-Agent"), "KORVENDIL/1.2.3 (Linux; deb)");
    EXPECT_FALSE(sent.header("X-Korvendil-Presence"));
    for (const auto& [name, value] : sent.headers) {
        if (name.starts_with("X-Korvendil")) {
            EXPECT_EQ(name, "X-Korvendil-Community");
        }
    }
    for (const auto& record : capture.records()) EXPECT_EQ(record.message.find(*key), std::string::npos);
}

TEST_F(ServiceTest, ChatRequestSendsTheKeyOnlyWhenItMayOrMustExist) {
    auto h = harness();

    // The order of these three calls matters. The first finds no key and may not create one, so it
    // goes out without the header; the second may create it; the third, with the same arguments as
    // the first, now sends the key that exists.
    auto anonymous = chat_request(*h->engine, kFeed, "{}", false, 4096);
    auto creating = chat_request(*h->engine, "/api/v1/chat/me", "{}", true, 4096);
    auto reusing = chat_request(*h->engine, kFeed, "{}", false, 4096);

    ASSERT_TRUE(anonymous && creating && reusing);
    auto requests = service().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].header("X-Korvendil-Community"));
    auto key = h->engine->lock()->community.key;
    ASSERT_TRUE(key);
    EXPECT_EQ(requests[1].header("X-Korvendil-Community"), key);
    EXPECT_EQ(requests[2].header("X-Korvendil-Community"), key);
}

// A known error code decides the refusal whatever the status. Otherwise the status does: 422 and
// 413 give invalid, 404 not_found, 429 rate_limited, while 403 and 500 give server.
TEST_F(ServiceTest, RefusalBodiesOfEveryForm) {
    // The texts are filtered too. A message is trimmed and loses its invisible U+200E mark, and
    // one that is not a string becomes empty. The field "x" is dropped while "body" is kept, and
    // the number 5 given for "score" leaves that field with an empty text. A message outside the
    // error object is ignored.
    struct Case {
        int status;
        std::string body;
        CommunityRefusal expected;
    } cases[] = {
        {422, R"({"error":{"code":"review_exists"}})", {ReplyCode::review_exists, "", {}}},
        {422, R"({"error":{"code":"new_code","message":"Trop long","details":{"fields":{"body":"max 2000","x":"y"}}}})",
         {ReplyCode::invalid, "Trop long", {{"body", "max 2000"}}}},
        {403, R"({"error":{"code":"community_blocked","message":"  Compte bloqué\u200e "}})",
         {ReplyCode::blocked, "Compte bloqué", {}}},
        {403, "", {ReplyCode::server, "", {}}},
        {500, "<h1>Erreur</h1>", {ReplyCode::server, "", {}}},
        {404, R"({"error":{"message":3}})", {ReplyCode::not_found, "", {}}},
        {429, R"({"error":{"code":"slow"}})", {ReplyCode::rate_limited, "", {}}},
        {413, R"({"message":"sans error"})", {ReplyCode::invalid, "", {}}},
        {409, R"({"error":{"code":"play_first","details":{"fields":{"score":5}}}})",
         {ReplyCode::play_first, "", {{"score", ""}}}},
    };
    for (const auto& c : cases) {
        script(kRating, c.status, c.body);
        auto h = harness();

        auto answer = community_request(*h->engine, kRating, "{}");

        ASSERT_FALSE(answer.has_value()) << c.body;
        EXPECT_EQ(answer.error(), c.expected) << c.status << " " << c.body;
    }
}

TEST_F(ServiceTest, RefusalsAndFailuresAreLoggedWithoutTheKey) {
    script(kRating, 422, R"({"error":{"code":"review_exists"}})");
    auto h = harness();
    log::LogCapture capture;

    (void)community_request(*h->engine, kRating, "{}");
    // Eleven bytes against the limit of 10 passed to chat_request: a 200 answer that is one byte
    // too long is logged as a failure.
    script("/api/v1/chat/messages", 200, std::string(11, ' '));
    (void)chat_request(*h->engine, "/api/v1/chat/messages", "{}", true, 10);

    EXPECT_TRUE(capture.contains(log::LogLevel::info, "communauté : action refusée (422, review_exists)"));
    EXPECT_TRUE(capture.contains(log::LogLevel::info, "salon : requête non envoyée (server : réponse trop volumineuse)"));
    auto key = *h->engine->lock()->community.key;
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.message.find(key), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find("/api/v1"), std::string::npos) << record.message;
    }
}

TEST_F(ServiceTest, AnEmptySuccessIsTheOperationsToJudge) {
    script(kRating, 204, "");
    auto h = harness();

    // A 204 without a body counts as success and comes back as an empty string, so a caller that
    // needs content has to check for it.
    auto answer = community_request(*h->engine, kRating, "{}");

    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "");
}

TEST_F(ServiceTest, NoUsableAnswerIsANetworkRefusalWithoutMessage) {
    const CommunityRefusal network{ReplyCode::network, "", {}};
    script(kRating, 200, std::string(65537, ' '));
    auto h = harness();
    EXPECT_EQ(community_request(*h->engine, kRating, "{}").error(), network) << "over 65536 bytes";

    // The limit is inclusive: 65536 bytes pass and 65537 do not. The spaces also show that a
    // successful body is returned without being parsed as JSON.
    script(kRating, 200, std::string(65536, ' '));
    EXPECT_TRUE(community_request(*h->engine, kRating, "{}").has_value()) << "exactly 65536 bytes";

    // A short valid reply replaces the large one, so that the stall of 4000 ms against the 1500 ms
    // time-out is the sole cause of the next failure.
    script(kRating, 200, "{}");
    test_service::FaultRule slow;
    slow.stall_before_head_ms = 4000;
    service().set_rule(kRating, slow);
    EXPECT_EQ(community_request(*h->engine, kRating, "{}").error(), network) << "time-out";

    auto closed = harness({}, "https://127.0.0.1:1");
    EXPECT_EQ(community_request(*closed->engine, kRating, "{}").error(), network) << "no connection";
    EXPECT_EQ(chat_request(*closed->engine, kFeed, "{}", false, 100).error(), network) << "no connection";
}

TEST_F(ServiceTest, ARedirectOutOfTheServiceIsNotFollowed) {
    auto elsewhere = test_service::TestService::start(*certificates_);
    ASSERT_NE(elsewhere, nullptr);
    test_service::FaultRule away;
    away.location = elsewhere->origin() + kRating;
    // A 307 keeps the method and the body, so a client that followed it would post the request
    // again to the other server. The test expects that server to see nothing, the first one to see
    // a single request, and the caller to get a server refusal.
    away.redirect_status = 307;
    service().set_rule(kRating, away);
    auto h = harness();

    auto answer = community_request(*h->engine, kRating, "{}");

    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().code, ReplyCode::server);
    EXPECT_TRUE(elsewhere->requests().empty());
    EXPECT_EQ(service().requests().size(), 1u);
}

TEST_F(ServiceTest, TheReplyForThePageOfARefusal) {
    script("/api/v1/feedback", 422,
           R"({"error":{"code":"x","message":"Champs invalides","details":{"fields":{"email":"adresse invalide"}}}})");
    auto h = harness();

    auto answer = community_request(*h->engine, "/api/v1/feedback", "{}");

    ASSERT_FALSE(answer.has_value());
    // The unknown code "x" does not reach the page: status 422 turns it into "invalid", while the
    // message and the field text pass through. The whole text is compared, so the order of the
    // members counts as well.
    EXPECT_EQ(json::to_json_text(community::failure_reply(answer.error())),
              R"({"ok":false,"error":{"code":"invalid","message":"Champs invalides",)"
              R"("fields":{"email":"adresse invalide"}}})");
}

}  // namespace
}  // namespace korvendil::online_testing
