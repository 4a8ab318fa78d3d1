/*
 * Checks how an error answer from the community service is turned into a refusal, and how refusals
 * and successes are written as replies. Parsing takes a status and a body that may be anything,
 * from valid JSON to raw bytes, and still yields a code, with a message and field messages where
 * they are usable. The reply tests start from refusals built by hand, so they do not depend on the
 * parser. Exact JSON text is compared, which also fixes the order of members.
 */
#include "community/refusal.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "community/service_reply.hpp"
#include "json/json.hpp"

namespace korvendil::community {
namespace {

// The fields text is pasted in as raw JSON, so a case can also pass an array or a string where an
// object belongs.
std::string refusal_body_with_fields(const std::string& fields) {
    return R"({"error":{"code":"x","details":{"fields":)" + fields + "}}}";
}

TEST(ServiceRefusal, CodeComesFromAKnownServiceCodeElseFromTheStatus) {
    // A known service code wins whatever the status, even 200. Otherwise the status decides: 400,
    // 413 and 422 give invalid, 404 gives not_found, 429 gives rate_limited, and 401, 403, 409,
    // 500 and 502 give server. A code that is missing, not a string or unknown is treated like an
    // unreadable body.
    struct Case {
        std::uint16_t status;
        std::string body;
        ReplyCode expected;
    } cases[] = {
        {422, R"({"error":{"code":"review_exists"}})", ReplyCode::review_exists},
        {422, R"({"error":{"code":"something_new"}})", ReplyCode::invalid},
        {403, R"({"error":{"code":"community_blocked"}})", ReplyCode::blocked},
        {403, R"({"error":{"code":"community_disabled"}})", ReplyCode::disabled},
        {200, R"({"error":{"code":"play_first"}})", ReplyCode::play_first},
        {409, R"({"error":{"code":"too_many_blocks"}})", ReplyCode::too_many_blocks},
        {409, R"({"error":{"code":"Review_Exists"}})", ReplyCode::server},  // matched case and all
        {422, R"({"error":{"code":7}})", ReplyCode::invalid},
        {403, "", ReplyCode::server},
        {500, "<html>oops</html>", ReplyCode::server},
        {400, "{}", ReplyCode::invalid},
        {413, R"({"error":null})", ReplyCode::invalid},
        {404, R"({"error":{}})", ReplyCode::not_found},
        {429, R"({"error":"slow down"})", ReplyCode::rate_limited},
        {502, R"({"error":{"code":"rate_limited"}})", ReplyCode::server},  // a reply code is no service code
        {401, "\xff\xfe", ReplyCode::server},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_service_refusal(c.status, c.body).code, c.expected) << c.status << " " << c.body;
    }
}

TEST(ServiceRefusal, KeepsACleanMessageAndDropsAnUnusableOne) {
    std::string three_hundred(300, 'e');
    struct Case {
        // This is JSON source with its own quotes, which lets 42 stand for a message that is not a
        // string. In the first case the U+200E mark is removed as well as the outer spaces.
        std::string message_json;
        std::string expected;
    } cases[] = {
        {"\"  déjà noté \\u200e \"", "déjà noté"},
        {"\"" + three_hundred + "\"", three_hundred},
        {"\"" + three_hundred + "é\"", ""},  // 301 characters: dropped, not shortened
        {R"("deux\nlignes")", ""},
        {R"("   ")", ""},
        {"42", ""},
    };
    for (const auto& c : cases) {
        // Code x is unknown, so 422 decides the refusal's code, and an unusable message must not
        // change it.
        auto refusal = parse_service_refusal(422, R"({"error":{"code":"x","message":)" + c.message_json + "}}");
        EXPECT_EQ(refusal.message, c.expected) << c.message_json;
        EXPECT_EQ(refusal.code, ReplyCode::invalid);
    }
}

TEST(ServiceRefusal, ReadsKnownFieldsInTheirOrderUpToTwenty) {
    // There are 21 names, one over the cap, so pseudonym is the one cut and source, the twentieth,
    // ends the list.
    const char* all[] = {"template", "score", "nickname", "body", "rating", "experience", "language",
                         "reason", "details", "kind", "category", "title", "description", "steps",
                         "expected", "actual", "email", "game_id", "tech", "source", "pseudonym"};
    std::string fields = "{";
    // A size of 1 means only the opening brace is there, so the first member gets no comma.
    for (const char* name : all) fields += std::string(fields.size() > 1 ? "," : "") + "\"" + name + "\":\"m\"";
    fields += "}";

    auto refusal = parse_service_refusal(422, refusal_body_with_fields(fields));

    ASSERT_EQ(refusal.fields.size(), 20u);
    EXPECT_EQ(refusal.fields.front(), (RefusalField{"template", "m"}));
    EXPECT_EQ(refusal.fields.back(), (RefusalField{"source", "m"}));
}

TEST(ServiceRefusal, FieldRulesForUnknownNamesAndUnusableMessages) {
    // An unknown name is skipped. A known name whose message is not a string, holds a control
    // character or runs to 301 characters stays with an empty message, so the field is still
    // marked as wrong. Fields that are not an object give an empty list.
    struct Case {
        std::string fields;
        std::vector<RefusalField> expected;
    } cases[] = {
        {R"({"colour":"rouge","body":"trop court"})", {{"body", "trop court"}}},
        {R"({"score":5})", {{"score", ""}}},
        {R"({"email":"a\u0007b","title":null})", {{"email", ""}, {"title", ""}}},
        {R"({"body":")" + std::string(301, 'x') + "\"}", {{"body", ""}}},
        {R"(["body"])", {}},
        {R"("body")", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_service_refusal(400, refusal_body_with_fields(c.fields)).fields, c.expected) << c.fields;
    }
}

TEST(ServiceRefusal, UnknownNamesDoNotCountTowardTheCap) {
    json::JsonValue::Object members;
    for (int i = 0; i < 30; ++i) members.push_back({"unknown" + std::to_string(i), json::make_json_string("m")});
    // If unknown names counted, the 30 before these would fill the cap and no body would be read.
    // Repeated names are each kept, so 20 entries run from message 0 to message 19.
    for (int i = 0; i < 25; ++i) members.push_back({"body", json::make_json_string(std::to_string(i))});

    auto fields = read_refusal_fields(members, 20);

    ASSERT_EQ(fields.size(), 20u);
    EXPECT_EQ(fields.back().message, "19");
}

TEST(ServiceReply, FailureAndSuccessShapes) {
    // The field with an empty message must still appear in the reply.
    CommunityRefusal refusal{ReplyCode::invalid, "non", {{"body", "vide"}, {"score", ""}}};

    EXPECT_EQ(json::to_json_text(failure_reply(refusal)),
              R"({"ok":false,"error":{"code":"invalid","message":"non","fields":{"body":"vide","score":""}}})");
    EXPECT_EQ(json::to_json_text(failure_reply(invalid_field("nickname"))),
              R"({"ok":false,"error":{"code":"invalid","message":"","fields":{"nickname":""}}})");
    EXPECT_EQ(json::to_json_text(failure_reply(refusal_of(ReplyCode::network))),
              R"({"ok":false,"error":{"code":"network","message":"","fields":{}}})");
    // Members follow ok in the order given, not sorted: zeta stays before alpha.
    EXPECT_EQ(json::to_json_text(ok_reply({{"zeta", json::json_uint(1)}, {"alpha", json::json_array({json::json_bool(true)})}})),
              R"({"ok":true,"zeta":1,"alpha":[true]})");
}

TEST(ServiceReply, EveryReplyCodeHasItsOwnText) {
    std::set<std::string_view> texts;
    // The cast needs reply codes numbered from 0 without gaps. A text shared by two codes would
    // make the set smaller than the count.
    for (std::size_t i = 0; i < kReplyCodeCount; ++i) texts.insert(reply_code_text(static_cast<ReplyCode>(i)));
    EXPECT_EQ(texts.size(), kReplyCodeCount);
    EXPECT_EQ(reply_code_text(ReplyCode::free_text_disabled), "free_text_disabled");
    EXPECT_EQ(reply_code_text(ReplyCode::rate_limited), "rate_limited");
}

}  // namespace
}  // namespace korvendil::community
