/*
 * Follows a player's own review from the form to the service and back out again. read_review_form
 * cleans and checks the form, review_request_body adds the score, and submit_review puts the
 * reviews switch and the play check in front, then records the review's id and the nickname.
 * withdraw_review undoes this, and on request also takes back the score through the rating call.
 * Local state changes after the service agrees, so the tests queue answers first and then compare
 * the state, the requests and the events.
 */
#include "engine_community/reviews.hpp"

#include <gtest/gtest.h>

#include "community_actions_fixture.hpp"
#include "ids/validators.hpp"
#include "store/community_state.hpp"

namespace korvendil::engine_community {
namespace {

using namespace community_testing;

// The text must be valid JSON, since a failed parse has no value to take.
json::JsonValue review_json(const std::string& text) { return json::parse_json(text).value(); }

// A member without its braces, so that cases can join it with others. Being a std::string, it also
// lets "{" + kNick concatenate.
const std::string kNick = R"("nickname":"Maëlle")";
const std::string kBody = R"("body":"Un très beau jeu.")";

// A player who holds a key, published a review of the played game and rated it.
engine::EngineState reviewer_state(std::uint8_t score) {
    auto state = played_state();
    // Holding a key is what makes withdraw_review contact the service; without one it just drops
    // the local record.
    state.community.key = std::string(43, 'k');
    state.community.reviews[kPlayed] = {8, "2026-12-01T10:00:00Z"};
    state.community.ratings[kPlayed] = score;
    return state;
}

TEST(ReviewValues, PlatformAndPlaytimeAreExactWords) {
    for (const char* word : {"windows", "linux", "steamdeck"}) EXPECT_EQ(review_platform_value(word), word);
    for (const char* word : {"lt1h", "1to5h", "5to20h", "gt20h"}) EXPECT_EQ(review_playtime_value(word), word);
    // No trimming and no case folding takes place, and "lt1h" is refused here although it is a
    // valid playtime, so the two word lists stay separate.
    for (const char* word : {"Linux", "linux ", "", "macos", "lt1h"}) EXPECT_FALSE(review_platform_value(word)) << word;
    for (const char* word : {"LT1H", "1to5", "gt20h\n", "linux"}) EXPECT_FALSE(review_playtime_value(word)) << word;
    EXPECT_FALSE(review_platform_value(std::nullopt));
    EXPECT_FALSE(review_playtime_value(std::nullopt));
}

// Lengths count characters, not bytes: "é" takes two bytes but is refused as one character, while
// "Zé" passes. Nicknames go up to 32 and bodies up to 2000; nine characters are too few for a
// body. A language that is not a string falls back to "fr", but a string other than the known ones
// is refused. In experience, null counts as absent while a wrong type is refused, and an empty
// object becomes null.
TEST(ReviewForm, EachMemberFollowsItsRuleAndNamesItselfWhenRefused) {
    struct Case {
        std::string review;
        std::string expected;  // the request body for rating 4, or the one refused field
    } cases[] = {
        {"{" + kNick + "," + kBody + "}",
         R"({"nickname":"Maëlle","body":"Un très beau jeu.","rating":4,"experience":null,"language":"fr"})"},
        {R"({"nickname":"Zé","body":"  Ligne une\r\nligne deux ","language":"en","experience":{},"x":1})",
         R"({"nickname":"Zé","body":"Ligne une\nligne deux","rating":4,"experience":null,"language":"en"})"},
        {"{" + kNick + "," + kBody + R"(,"language":7})",
         R"({"nickname":"Maëlle","body":"Un très beau jeu.","rating":4,"experience":null,"language":"fr"})"},
        {"{" + kNick + "," + kBody + R"(,"experience":{"platform":null,"controller":true}})",
         R"({"nickname":"Maëlle","body":"Un très beau jeu.","rating":4,"experience":{"controller":true},"language":"fr"})"},
        {"{" + kNick + "," + kBody +
             R"(,"experience":{"controller":false,"playtime":"gt20h","platform":"steamdeck","x":1}})",
         R"({"nickname":"Maëlle","body":"Un très beau jeu.","rating":4,)"
         R"("experience":{"platform":"steamdeck","playtime":"gt20h","controller":false},"language":"fr"})"},
        {R"({"nickname":")" + std::string(32, 'n') + R"(","body":")" + std::string(2000, 'b') + R"("})",
         R"({"nickname":")" + std::string(32, 'n') + R"(","body":")" + std::string(2000, 'b') +
             R"(","rating":4,"experience":null,"language":"fr"})"},
        {R"({"nickname":"M","body":"Un très beau jeu."})", "nickname"},
        {R"({"nickname":"é","body":"Un très beau jeu."})", "nickname"},
        {R"({"nickname":")" + std::string(33, 'n') + R"(","body":"Un très beau jeu."})", "nickname"},
        {R"({"nickname":"Maëlle\nRoux","body":"Un très beau jeu."})", "nickname"},
        {R"({"nickname":42,"body":"Un très beau jeu."})", "nickname"},
        {R"({"body":"Un très beau jeu."})", "nickname"},
        {R"({"nickname":"Maëlle","body":"Un jeu 9c"})", "body"},
        {R"({"nickname":"Maëlle","body":")" + std::string(2001, 'b') + R"("})", "body"},
        {R"({"nickname":"Maëlle","body":null})", "body"},
        {"{" + kNick + "," + kBody + R"(,"language":"FR"})", "language"},
        {"{" + kNick + "," + kBody + R"(,"language":"de"})", "language"},
        {"{" + kNick + "," + kBody + R"(,"experience":"linux"})", "experience"},
        {"{" + kNick + "," + kBody + R"(,"experience":{"playtime":"2h"}})", "experience"},
        {"{" + kNick + "," + kBody + R"(,"experience":{"platform":3}})", "experience"},
        {"{" + kNick + "," + kBody + R"(,"experience":{"controller":"oui"}})", "experience"},
        // The first refused member is the one named.
        {R"({"nickname":"M","body":"court","language":"xx"})", "nickname"},
        {"[1]", "nickname"},
    };
    for (const auto& c : cases) {
        auto form = read_review_form(review_json(c.review));
        if (form) {
            // The score is passed in separately, as the form has no say in it.
            EXPECT_EQ(review_request_body(*form, 4), c.expected) << c.review;
        } else {
            // Checking stops at the first bad member, so there is exactly one field even when
            // several are wrong. An array has no members at all, so it fails on the nickname.
            ASSERT_EQ(form.error().fields.size(), 1u) << c.review;
            EXPECT_EQ(form.error().code, community::ReplyCode::invalid);
            EXPECT_EQ(form.error().fields[0].name, c.expected) << c.review;
        }
    }
}

// Closed ratings do not block a review: document(false, true) still gives ok. A missing document
// leaves reviews open too, so there the play check is what refuses.
TEST(SubmitReview, GatesOnTheSwitchAndOnPlayBeforeTheForm) {
    struct Case {
        const char* game;
        std::optional<engine::CommunityDocument> document;
        std::string expected;
    } cases[] = {
        {kPlayed, document(true, false), "disabled"},
        {kNeverPlayed, std::nullopt, "play_first"},
        {kNeverPlayed, document(true, true), "play_first"},
        {kInstalled, document(false, true), "ok"},
    };
    for (const auto& c : cases) {
        auto state = played_state();
        state.community_document = c.document;
        ActionHarness h(std::move(state));
        h.client->push_status(201, R"({"id":12})");

        // The form is refused too, but the gates come first.
        auto reply = submit_review(h.engine(), c.game,
                                   review_json(c.expected == "ok" ? "{" + kNick + "," + kBody + "}" : "{}"));

        EXPECT_EQ(reply_code(reply), c.expected) << c.game << " " << text(reply);
        // A refused call must leave the queued answer unused.
        EXPECT_EQ(h.client->calls().size(), c.expected == "ok" ? 1u : 0u);
    }
    ActionHarness h;
    // The id becomes part of the request's address, so one with path characters ends as an error
    // before the empty form is looked at.
    auto bad = submit_review(h.engine(), "../x", review_json("{}"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrorKind::invalid_path);
}

TEST(SubmitReview, SendsTheStoredScoreAndRecordsTheNamedReview) {
    auto state = played_state();
    // The form below has no score, so the 5 in the request can only come from this stored rating.
    state.community.ratings[kPlayed] = 5;
    // An older record is put in place to show that a new review replaces both its id and its time.
    state.community.reviews[kPlayed] = {3, "2020-01-01T00:00:00Z"};
    ActionHarness h(std::move(state));
    h.client->push_status(201, R"({"id":4521,"status":"published"})");

    auto reply = submit_review(h.engine(), kPlayed, review_json(R"({"nickname":" Maëlle ","body":"Un très beau jeu."})"));

    ASSERT_EQ(reply_code(reply), "ok") << text(reply);
    auto calls = h.client->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].url, "https://service.test/api/v1/community/games/lumen-drift/reviews");
    EXPECT_EQ(calls[0].body,
              R"({"nickname":"Maëlle","body":"Un très beau jeu.","rating":5,"experience":null,"language":"fr"})");
    auto locked = h.engine().lock();
    const auto& record = locked->community.reviews.at(kPlayed);
    EXPECT_EQ(record.id, 4521u);
    // The time comes from the clock, so the test checks its format and that it differs from the
    // old one instead of an exact value.
    EXPECT_TRUE(ids::is_valid_utc_timestamp(record.at)) << record.at;
    EXPECT_NE(record.at, "2020-01-01T00:00:00Z");
    // The cleaned nickname is kept, without the spaces typed around it.
    EXPECT_EQ(locked->community.nickname, "Maëlle");
    auto saved = store::read_community_state_file(h.live.config_dir() / "community.json");
    ASSERT_TRUE(saved.is_loaded());
    EXPECT_EQ(saved.value()->reviews.at(kPlayed).id, 4521u);
    EXPECT_EQ(saved.value()->nickname, "Maëlle");
    EXPECT_EQ(h.community_events(), 1u);
}

// The service accepted the review, so the reply is ok even when no usable id came back. An id of
// 0, a negative one, one in quotes, an array and an empty body all count as no id: no record is
// made that would point at an unknown review.
TEST(SubmitReview, AnAnswerWithoutAnIdRemembersOnlyTheNickname) {
    for (const char* body : {"", R"({"id":0})", R"({"id":"12"})", R"({"id":-4})", "[]"}) {
        ActionHarness h;
        h.client->push_status(200, body);

        auto reply = submit_review(h.engine(), kPlayed, review_json("{" + kNick + "," + kBody + "}"));

        ASSERT_EQ(reply_code(reply), "ok") << body;
        auto locked = h.engine().lock();
        EXPECT_TRUE(locked->community.reviews.empty()) << body;
        EXPECT_EQ(locked->community.nickname, "Maëlle") << body;
    }
}

TEST(SubmitReview, ARefusalChangesNothing) {
    ActionHarness h;
    // The code in the body is passed on as it is; when the body is empty, as with the 429 in a
    // later test, the code follows from the status.
    h.client->push_status(422, R"({"error":{"code":"review_exists"}})");

    auto reply = submit_review(h.engine(), kPlayed, review_json("{" + kNick + "," + kBody + "}"));

    EXPECT_EQ(text(reply), R"({"ok":false,"error":{"code":"review_exists","message":"","fields":{}}})");
    auto locked = h.engine().lock();
    // The harness starts without a nickname, so one found here would have come from the refused
    // form.
    EXPECT_FALSE(locked->community.nickname);
    EXPECT_TRUE(locked->community.reviews.empty());
    EXPECT_EQ(h.community_events(), 0u);
}

TEST(WithdrawReview, WithoutAKeyNothingIsSentAndTheRecordGoes) {
    auto state = played_state();
    state.community.reviews[kPlayed] = {8, "2026-12-01T10:00:00Z"};
    ActionHarness h(std::move(state));

    // The last argument asks for the score to go as well; none is stored, so that part has nothing
    // to do.
    auto reply = withdraw_review(h.engine(), kPlayed, true);

    ASSERT_EQ(reply_code(reply), "ok") << text(reply);
    EXPECT_TRUE(h.client->calls().empty());
    EXPECT_TRUE(h.engine().lock()->community.reviews.empty());
    // Withdrawing must not create a key as a side effect.
    EXPECT_FALSE(h.engine().lock()->community.key);
    EXPECT_EQ(h.community_events(), 1u);
}

TEST(WithdrawReview, WithAKeyTheServiceIsAskedFirst) {
    ActionHarness h(reviewer_state(2));
    // The first attempt meets the 500 and the second the 200, so one test shows both that a
    // failure keeps the record and that a retry works.
    h.client->push_status(500, "");
    h.client->push_status(200, "");

    auto refused = withdraw_review(h.engine(), kPlayed, false);
    EXPECT_EQ(reply_code(refused), "server");
    EXPECT_EQ(h.engine().lock()->community.reviews.size(), 1u);

    auto reply = withdraw_review(h.engine(), kPlayed, false);
    ASSERT_EQ(reply_code(reply), "ok");
    auto calls = h.client->calls();
    ASSERT_EQ(calls.size(), 2u);  // the score stays: no rating request
    EXPECT_EQ(calls[1].url, "https://service.test/api/v1/community/games/lumen-drift/reviews/withdraw");
    EXPECT_EQ(calls[1].body, "{}");
    auto locked = h.engine().lock();
    EXPECT_TRUE(locked->community.reviews.empty());
    EXPECT_EQ(locked->community.ratings.at(kPlayed), 2);
    // Just the successful attempt publishes an event.
    EXPECT_EQ(h.community_events(), 1u);
}

TEST(WithdrawReview, RemovesTheScoreOnlyWhenOneIsStored) {
    auto state = played_state();
    state.community.key = std::string(43, 'k');
    ActionHarness h(std::move(state));
    h.client->push_status(200, "");

    ASSERT_EQ(reply_code(withdraw_review(h.engine(), kPlayed, true)), "ok");
    // The removal of the score was asked for, but none is stored, so the withdrawal is the sole
    // request.
    EXPECT_EQ(h.client->calls().size(), 1u);

    // The second round starts with a score in the state, which adds a rating request after the
    // withdrawal: 1 + 2 = 3 requests in total.
    h.engine().lock()->community.ratings[kPlayed] = 4;
    h.client->push_status(200, "");
    h.client->push_status(200, "");
    ASSERT_EQ(reply_code(withdraw_review(h.engine(), kPlayed, true)), "ok");
    auto calls = h.client->calls();
    ASSERT_EQ(calls.size(), 3u);
    // A null score is how the rating call takes a score back, the same body that set_game_rating
    // sends for nullopt.
    EXPECT_EQ(calls[2].body, R"({"score":null,"played":true,"platform":"linux"})");
    EXPECT_TRUE(h.engine().lock()->community.ratings.empty());
}

TEST(WithdrawReview, AFailedScoreRemovalIsReturnedButTheWithdrawalIsShown) {
    ActionHarness h(reviewer_state(4));
    // The two answers go to the two steps: the withdrawal gets the 200, the removal of the score
    // the 429.
    h.client->push_status(200, "");
    h.client->push_status(429, "");

    auto reply = withdraw_review(h.engine(), kPlayed, true);

    EXPECT_EQ(text(reply), R"({"ok":false,"error":{"code":"rate_limited","message":"","fields":{}}})");
    auto locked = h.engine().lock();
    // The steps are not rolled back together. The review is gone because the service accepted that
    // part, while the score of 4 stays because its removal was refused.
    EXPECT_TRUE(locked->community.reviews.empty());
    EXPECT_EQ(locked->community.ratings.at(kPlayed), 4);
    auto events = h.live.events.events();
    // The reply is a failure, yet one event has to go out, or listeners would keep showing a
    // review that is already withdrawn.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 6u);
    EXPECT_EQ(json::to_json_text(*json::get_json_field(*json::get_json_field(events[0].second, "mine"), "reviews")),
              "{}");
}

}  // namespace
}  // namespace korvendil::engine_community
