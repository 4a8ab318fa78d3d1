/*
 * Feeds hand-made server outcomes to parse_presence_reply and checks what comes out: a retry delay
 * as the error, or a presence value with a bounded interval and tidied counters. Accepted values
 * go on through presence_value_json, so the JSON given to the page is compared too. The filter for
 * per-game counts is also called directly on parsed JSON.
 */
#include "engine_live/presence_reply.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "log/log.hpp"

namespace korvendil::engine_live {
namespace {

// The Result holds a response whatever the status, so even a 500 built here is a success at this
// level; rows built with fail() hold an error instead.
Result<net::HttpResponse> answer(std::uint16_t status, std::string body) {
    return net::HttpResponse{status, std::nullopt, std::move(body)};
}

// Members must bring their own leading comma: an empty string gives {"schema":1}, and
// ,"interval":5 gives {"schema":1,"interval":5}.
std::string document(std::string_view members) { return fmt::format(R"({{"schema":1{}}})", members); }

// The 405, 429 and 500 rows carry a readable document, which shows that the status settles the
// delay whatever the body holds. A 200 with a refused body gives 600, as a 404 does.
TEST(PresenceReply, RetryDelaysOfUnusableAnswers) {
    struct Case {
        Result<net::HttpResponse> outcome;
        RetryDelay expected;
    } cases[] = {
        {fail(ErrorKind::network, "connexion : refusée"), 60},
        {fail(ErrorKind::server, "réponse trop volumineuse"), 60},
        {answer(404, ""), 600},
        {answer(405, document("")), 600},
        {answer(429, document("")), 120},
        {answer(500, document("")), 60},
        {answer(204, ""), 60},
        {answer(302, ""), 60},
        {answer(200, "pas du json"), 600},
        {answer(200, "\xff"), 600},
        {answer(200, R"({"interval":30})"), 600},
        {answer(200, R"({"schema":"1"})"), 600},
        {answer(200, R"({"schema":2})"), 600},
        {answer(200, R"({"schema":1.0})"), 600},
        {answer(200, R"([1])"), 600},
        {answer(200, document(R"(,"counters":{"playing":1})")), 600},
        {answer(200, document(R"(,"counters":{"online":3,"playing":-1})")), 600},
        {answer(200, document(R"(,"counters":{"online":10000001,"playing":1})")), 600},
        {answer(200, document(R"(,"counters":{"online":2.0,"playing":1})")), 600},
        {answer(200, document(R"(,"counters":"beaucoup")")), 600},
    };
    for (const auto& c : cases) {
        auto read = parse_presence_reply(c.outcome);
        ASSERT_FALSE(read.has_value()) << (c.outcome ? c.outcome->body : c.outcome.error().message);
        EXPECT_EQ(read.error(), c.expected) << (c.outcome ? c.outcome->body : c.outcome.error().message);
    }
}

TEST(PresenceReply, AnUnexpectedStatusIsLogged) {
    log::LogCapture capture;
    (void)parse_presence_reply(answer(503, ""));
    (void)parse_presence_reply(answer(404, ""));

    auto records = capture.records();
    // The 404 adds no record, so the single one belongs to the 503. The test stops here on another
    // count because records[0] is read next.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::LogLevel::info);
    EXPECT_EQ(records[0].target, "korvendil_core::engine::live_impl");
    EXPECT_EQ(records[0].message, "présence : réponse 503 du serveur");
}

// Whole numbers are clamped to 15..300, so 5 becomes 15 and 1000 becomes 300. Other values fall
// back to 30 without refusing the reply; -5 gives 30, not 15, so a negative is not treated as
// merely too small.
TEST(PresenceReply, IntervalIsBoundedOrDefaulted) {
    struct Case {
        std::string interval;
        std::uint64_t expected;
    } cases[] = {
        {"5", 15}, {"15", 15}, {"120", 120}, {"300", 300}, {"1000", 300},
        {"-5", 30}, {"20.5", 30}, {"\"60\"", 30}, {"null", 30},
    };
    for (const auto& c : cases) {
        auto read = parse_presence_reply(answer(200, document(",\"interval\":" + c.interval)));
        ASSERT_TRUE(read.has_value()) << c.interval;
        EXPECT_EQ(read->interval, c.expected) << c.interval;
    }
    EXPECT_EQ(parse_presence_reply(answer(200, document("")))->interval, 30u);
}

TEST(PresenceReply, BuildsTheValueShownToThePage) {
    // The 9 playing are lowered to the 4 online, and "yes" is not a boolean, so chat becomes
    // false.
    auto read = parse_presence_reply(answer(
        200, document(R"(,"interval":45,"counters":{"online":4,"playing":9,"games":{"lumen-drift":3}},)"
                      R"("presence":true,"chat":"yes","profiles":true)")));

    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(json::to_json_text(engine::presence_value_json(*read)),
              R"({"available":true,"presence":true,"counters":{"online":4,"playing":4,"games":{"lumen-drift":3}},)"
              R"("chat":false,"profiles":true,"interval":45})");

    // Null counters are accepted, unlike a string or an object without online.
    auto without_counters = parse_presence_reply(answer(200, document(R"(,"counters":null,"presence":1)")));
    ASSERT_TRUE(without_counters.has_value());
    EXPECT_EQ(json::to_json_text(engine::presence_value_json(*without_counters)),
              R"({"available":true,"presence":false,"counters":null,"chat":false,"profiles":false,"interval":30})");
}

TEST(PresenceGames, AcceptsValidEntriesUpToFiveHundred) {
    // These five entries are dropped without using up any of the 500 places. The values added
    // below start at 1 because a zero is dropped, so jeu-499, the last one kept, holds 500.
    std::string members = R"("zero":0,"Bad-Id":4,"huge":10000001,"text":"3","con":2)";
    for (int i = 0; i < 600; ++i) members += fmt::format(R"(,"jeu-{}":{})", i, i + 1);
    auto games = json::parse_json("{" + members + "}");
    ASSERT_TRUE(games.has_value());

    auto accepted = parse_presence_games(&*games);

    const auto& object = *accepted.as_object();
    ASSERT_EQ(object.size(), 500u);
    EXPECT_EQ(object.front().key, "jeu-0");
    EXPECT_EQ(object.back().key, "jeu-499");
    EXPECT_EQ(*object.back().value.as_uint(), 500u);
    auto list = json::parse_json("[1]");
    EXPECT_EQ(json::to_json_text(parse_presence_games(&*list)), "{}");
    EXPECT_EQ(json::to_json_text(parse_presence_games(nullptr)), "{}");
}

}  // namespace
}  // namespace korvendil::engine_live
