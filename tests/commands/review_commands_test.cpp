// The rating, review and report commands through the dispatch, against the
// test service's community routes.
#include <fmt/format.h>

#include "online_commands_fixture.hpp"

namespace korvendil::commands_test {
namespace {

// The id is also written out inside both paths and in the JSON argument texts below, so changing
// it means changing all of them together. The paths are matched whole by `requests_to` and also
// name the routes whose answers `script` and `stall` replace.
constexpr const char* kGame = "lanterne";
constexpr const char* kRatingPath = "/api/v1/community/games/lanterne/rating";
constexpr const char* kReviewPath = "/api/v1/community/games/lanterne/reviews";
// A JSON object as text, pasted unquoted as the `review` member. The accented nickname lets the
// publishing test check that UTF-8 comes through unchanged.
constexpr const char* kReview = R"({"nickname":"Maëlle","body":"Une traversée douce et surprenante."})";

class ReviewCommands : public OnlineCommandsTest {
protected:
    // A player who played the game, with every community feature on.
    void SetUp() override {
        // The base set-up goes first: it drops the rules and recorded requests an earlier test may
        // have left in the shared service, and the next lines need its engine.
        OnlineCommandsTest::SetUp();
        enable_community();
        // Without a played game a rating or review fails with `play_first`, as the "never played"
        // case below shows.
        engine_->lock()->community.played.push_back(kGame);
    }
    // The player's own part of the community view. The pointer leads into `answer`, so the answer
    // must outlive it; it is null when either level is missing, as in a refused call.
    static const json::JsonValue* mine(const Answer& answer) {
        const json::JsonValue* community = json::get_json_field(answer.value, "community");
        return community ? json::get_json_field(*community, "mine") : nullptr;
    }
    // The score as JSON text, such as "4", or "none" when any level down to the game's entry is
    // missing. A score taken back must therefore lose its entry: one left there as null would read
    // "null" and not match "none".
    static std::string my_rating(const Answer& answer) {
        const json::JsonValue* ratings = mine(answer) ? json::get_json_field(*mine(answer), "ratings") : nullptr;
        const json::JsonValue* score = ratings ? json::get_json_field(*ratings, kGame) : nullptr;
        return score ? text(*score) : "none";
    }
};

// Runs the cases one after the other on the same engine, so each starts from the score the
// previous one left. An accepted score is checked in three places: the reply, the single request
// sent and the latest community event. A refused one must leave no request at all.
TEST_F(ReviewCommands, RateGameSetsTakesBackOrRefusesTheScore) {
    struct Case {
        const char* args;
        const char* rating;  // the player's score after the call; "rejected": refused with `refusal`
        const char* sent;    // the score member of the request, empty for no request
        const char* refusal;
    };
    // The order counts: 4 is set and then taken back by null, and 0 is set as a real score and
    // then taken back by leaving `score` out. 6 fits a u8 but is above 5, so the command refuses
    // it with a code and message; 256 does not fit, so argument decoding refuses it earlier with a
    // plain string. The comma ending each `sent` text makes the whole value match, not just its
    // first digit.
    const Case cases[] = {
        {R"({"game_id":"lanterne","score":4})", "4", R"("score":4,)", ""},
        {R"({"game_id":"lanterne","score":null})", "none", R"("score":null,)", ""},
        {R"({"game_id":"lanterne","score":0})", "0", R"("score":0,)", ""},
        {R"({"game_id":"lanterne"})", "none", R"("score":null,)", ""},
        {R"({"game_id":"lanterne","score":6})", "rejected", "", R"j({"code":"unknown","message":"note invalide (0 à 5)"})j"},
        {R"({"game_id":"Lanterne!","score":3})", "rejected", "",
         R"({"code":"invalid_path","message":"identifiant de jeu invalide"})"},
        {R"({"game_id":"lanterne","score":256})", "rejected", "",
         "\"invalid args `score` for command `rate_game`: invalid value: integer `256`, expected u8\""},
        {R"({"score":3})", "rejected", "",
         "\"invalid args `game_id` for command `rate_game`: command rate_game missing required key game_id\""},
    };
    for (const auto& c : cases) {
        // Forgets the previous case's requests, so the count of one below belongs to this call
        // alone.
        service().clear_requests();
        auto answer = call("rate_game", c.args);
        auto sent = requests_to(kRatingPath);
        // A refused call carries the error itself as its value, not a reply with an `ok` member,
        // so its whole text is compared.
        if (std::string_view(c.rating) == "rejected") {
            EXPECT_FALSE(answer.ok) << c.args;
            EXPECT_EQ(text(answer.value), c.refusal) << c.args;
            EXPECT_TRUE(sent.empty()) << c.args;
            continue;
        }
        ASSERT_EQ(reply_code(answer), "ok") << c.args << " " << text(answer.value);
        EXPECT_EQ(my_rating(answer), c.rating) << c.args;
        ASSERT_EQ(sent.size(), 1u) << c.args;
        EXPECT_NE(sent[0].body.find(c.sent), std::string::npos) << c.args << " " << sent[0].body;
        // The reply's view is the one the page also got by event.
        auto events = events_of(net::kEventCommunityUpdated);
        // Events pile up over the cases, so the last one is compared. `back()` needs the list not
        // to be empty, hence the ASSERT.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(text(main::to_shell_json(events.back())), text(*json::get_json_field(answer.value, "community")));
    }
    // The community key the first rating made stays out of every reply and event.
    auto key = engine_->lock()->community.key;
    ASSERT_TRUE(key.has_value());
    // The key is searched for in the raw text of the whole reply, so it would be found under any
    // member name or depth.
    EXPECT_EQ(text(call("rate_game", R"({"game_id":"lanterne","score":2})").value).find(*key), std::string::npos);
    for (const auto& [kind, payload] : events_.events())
        EXPECT_EQ(json::to_json_text(payload).find(*key), std::string::npos) << kind;
}

// One accepted rating first gives a saved file to compare with. Then every kind of failure is
// produced for both commands, and each must come back as a resolved reply with its code, leave the
// bytes of community.json as they were and send no community event.
TEST_F(ReviewCommands, RefusedRatingsAndReviewsResolveAndChangeNothingLocally) {
    ASSERT_EQ(reply_code(call("rate_game", R"({"game_id":"lanterne","score":3})")), "ok");
    // `file_bytes` gives an empty string for a file it cannot read, so two failed reads would
    // compare equal. The check that follows rules this out before the text serves as the
    // reference.
    const std::string saved = community_file();
    ASSERT_FALSE(saved.empty());
    // Doubled braces are literal ones to fmt and the single pair takes the review, giving
    // {"game_id":"lanterne","review":{"nickname":...}}.
    const std::string review_args = fmt::format(R"({{"game_id":"lanterne","review":{}}})", kReview);
    struct Case {
        const char* name;
        // A `std::function` because two of the cases capture `this` to change the engine, while
        // the others only script the service.
        std::function<void()> arrange;
        const char* code;
    };
    // 403 and 409 both give "blocked" when the body says `community_blocked`. 429 gives
    // "rate_limited" with an empty object as body, and 500 gives "server" though its body is not
    // JSON. The stall outlasts the client's time-outs and counts as "network". The last two cases
    // script nothing and change only the engine's state.
    const Case cases[] = {
        {"refused", [] { script(kRatingPath, 403, R"({"error":{"code":"community_blocked","message":"Refusé."}})");
                         script(kReviewPath, 409, R"({"error":{"code":"community_blocked","message":"Refusé."}})"); },
         "blocked"},
        {"rate limited", [] { script(kRatingPath, 429, "{}"); script(kReviewPath, 429, "{}"); }, "rate_limited"},
        {"form refused", [] { script(kRatingPath, 422, R"({"error":{"fields":{"score":"Hors limites."}}})");
                              script(kReviewPath, 422, R"({"error":{"fields":{"body":"Trop court."}}})"); },
         "invalid"},
        {"server", [] { script(kRatingPath, 500, "oups"); script(kReviewPath, 500, "oups"); }, "server"},
        {"time-out", [] { stall(kRatingPath); stall(kReviewPath); }, "network"},
        {"switched off", [this] { engine_->lock()->community_document->enabled = {}; }, "disabled"},
        {"never played", [this] { engine_->lock()->community.played.clear(); }, "play_first"},
    };
    for (const auto& c : cases) {
        // Scripted replies and rules stay in the service until cleared, so one case's answer would
        // otherwise reach the next.
        service().clear_replies();
        service().clear_rules();
        {
            // Restores what "switched off" changes, so that "never played" fails for its own
            // reason. The block ends the hold on the state before `arrange`, because those two
            // cases lock the engine again themselves.
            auto state = engine_->lock();
            state->community_document->enabled = {true, true, true, true};
            state->community.played = {kGame};
        }
        c.arrange();
        // Counted after `arrange` and just before the calls, since the accepted rating above has
        // already sent an event.
        const std::size_t events = events_of(net::kEventCommunityUpdated).size();
        // Both calls are started before either is waited for, so in the time-out case the two
        // waits can overlap instead of adding up.
        auto rating = start("rate_game", MUST(parse(R"({"game_id":"lanterne","score":5})")));
        auto review = start("submit_review", MUST(parse(review_args)));
        auto rated = wait(std::move(rating));
        auto reviewed = wait(std::move(review));
        // `reply_code` gives "rejected" for a call that did not resolve, so a match with the
        // case's code also proves that the call resolved.
        EXPECT_EQ(reply_code(rated), c.code) << c.name << " " << text(rated.value);
        EXPECT_EQ(reply_code(reviewed), c.code) << c.name << " " << text(reviewed.value);
        EXPECT_EQ(community_file(), saved) << c.name;
        EXPECT_EQ(events_of(net::kEventCommunityUpdated).size(), events) << c.name;
    }
    // The failed reply as the page receives it.
    engine_->lock()->community.played.clear();
    // `fields` and `message` are there even when they hold nothing, so the page can read them
    // without testing for them.
    EXPECT_EQ(text(call("rate_game", R"({"game_id":"lanterne","score":5})").value),
              R"({"error":{"code":"play_first","fields":{},"message":""},"ok":false})");
}

// Shows three outcomes for the `review` argument: a value that is not an object resolves as an
// invalid form, one nested too deeply rejects the call, and a proper form is published and saved.
TEST_F(ReviewCommands, SubmitReviewReadsTheFormAndRefusesWhatTheReaderRefuses) {
    auto not_an_object = call("submit_review", R"({"game_id":"lanterne","review":"Super jeu !"})");
    // Argument decoding accepts any JSON value for `review`, so a string gets as far as the form
    // check. That check answers with an ordinary failed reply naming `nickname`, with an empty
    // text.
    EXPECT_EQ(reply_code(not_an_object), "invalid");
    EXPECT_EQ(text(*json::get_json_field(*json::get_json_field(not_an_object.value, "error"), "fields")),
              R"({"nickname":""})");

    json::JsonValue deep = json::make_json_object({});
    // Wraps an empty object in 70 arrays, one inside the other. It is built as a value, so no
    // parser has to accept that depth before the command sees it.
    for (int depth = 0; depth < 70; ++depth) deep = json::JsonValue(json::JsonValue::Array{deep});
    auto too_deep = call("submit_review", json::make_json_object({{"game_id", json::make_json_string(kGame)},
                                                                   {"review", deep}}));
    // Here the call itself is rejected: the value is the bare code and message, with no `ok` or
    // `fields` around them.
    EXPECT_EQ(text(too_deep.value), R"({"code":"unknown","message":"avis invalide"})");
    // No requests were cleared since the start of the test, so this covers both refused reviews.
    EXPECT_TRUE(requests_to(kReviewPath).empty());

    auto published = call_with("submit_review", fmt::format(R"({{"game_id":"lanterne","review":{}}})", kReview));
    ASSERT_EQ(reply_code(published), "ok") << text(published.value);
    // `text` gives JSON, so the quotes are part of the expected string.
    EXPECT_EQ(text(*json::get_json_field(*mine(published), "nickname")), "\"Maëlle\"");
    EXPECT_NE(community_file().find("Maëlle"), std::string::npos);
}

// A missing, null or false `remove_rating` must all leave the score at 4; only true removes it. No
// review is published here, so the test also shows that withdrawing succeeds when there is none,
// several times in a row.
TEST_F(ReviewCommands, WithdrawReviewKeepsTheScoreUnlessAsked) {
    ASSERT_EQ(reply_code(call("rate_game", R"({"game_id":"lanterne","score":4})")), "ok");
    for (const char* args : {R"({"game_id":"lanterne"})", R"({"game_id":"lanterne","remove_rating":null})",
                             R"({"game_id":"lanterne","remove_rating":false})"}) {
        auto kept = call("withdraw_review", args);
        ASSERT_EQ(reply_code(kept), "ok") << args << " " << text(kept.value);
        EXPECT_EQ(my_rating(kept), "4") << args;
    }
    auto removed = call("withdraw_review", R"({"game_id":"lanterne","remove_rating":true})");
    ASSERT_EQ(reply_code(removed), "ok") << text(removed.value);
    EXPECT_EQ(my_rating(removed), "none");
    // The id is checked here as in `rate_game`, with the same refusal text.
    EXPECT_EQ(text(call("withdraw_review", R"({"game_id":"-x"})").value),
              R"({"code":"invalid_path","message":"identifiant de jeu invalide"})");
}

// Follows one accepted report from the request body to the player's own list of reported ids, then
// checks the refusals, which come from three different stages.
TEST_F(ReviewCommands, ReportReviewSendsTheReasonAndChecksTheId) {
    auto reported = call("report_review", R"({"review_id":42,"reason":"spam","details":null})");
    ASSERT_EQ(reply_code(reported), "ok") << text(reported.value);
    auto sent = requests_to("/api/v1/community/reviews/42/report");
    ASSERT_EQ(sent.size(), 1u);
    // The whole body is compared: null details are sent as null and not left out.
    EXPECT_EQ(sent[0].body, R"({"reason":"spam","details":null})");
    EXPECT_EQ(text(*json::get_json_field(*mine(reported), "reported")), "[42]");

    struct Case {
        const char* args;
        const char* answer;
    };
    // 0 and 1000000000001 are valid u64 values, so decoding lets them through and the command
    // answers "avis inconnu". The quoted "12" already fails in decoding. The last two reach the
    // form check: the reason "other" with blank details is refused on `details`, and "Spam" on
    // `reason` because of its capital.
    const Case cases[] = {
        {R"({"review_id":0,"reason":"spam"})", R"({"code":"unknown","message":"avis inconnu"})"},
        {R"({"review_id":1000000000001,"reason":"spam"})", R"({"code":"unknown","message":"avis inconnu"})"},
        {R"({"review_id":"12","reason":"spam"})",
         "\"invalid args `review_id` for command `report_review`: invalid type: string \\\"12\\\", expected u64\""},
        {R"({"review_id":12,"reason":"other","details":"  "})",
         R"({"error":{"code":"invalid","fields":{"details":""},"message":""},"ok":false})"},
        {R"({"review_id":12,"reason":"Spam"})",
         R"({"error":{"code":"invalid","fields":{"reason":""},"message":""},"ok":false})"},
    };
    // Only the value is compared, which suits both rejected calls and failed replies.
    for (const auto& c : cases) EXPECT_EQ(text(call("report_review", c.args).value), c.answer) << c.args;
    EXPECT_TRUE(requests_to("/api/v1/community/reviews/12/report").empty());
}

// A page that is missing, null or 0 is asked for as page 1, and any other number goes out as
// given. Both the query sent and the page number in the reply are checked.
TEST_F(ReviewCommands, GetReviewsAsksForTheFirstPageByDefault) {
    struct Case {
        const char* args;
        const char* asked;  // the query sent
        std::uint64_t page;
    };
    const Case cases[] = {
        {R"({"game_id":"lanterne"})", "page=1", 1},
        {R"({"game_id":"lanterne","page":null})", "page=1", 1},
        {R"({"game_id":"lanterne","page":0})", "page=1", 1},
        {R"({"game_id":"lanterne","page":3})", "page=3", 3},
    };
    for (const auto& c : cases) {
        service().clear_requests();
        auto answer = call("get_reviews", c.args);
        ASSERT_EQ(reply_code(answer), "ok") << c.args << " " << text(answer.value);
        EXPECT_EQ(text(*json::get_json_field(answer.value, "cached_at")), "null");
        // The outer `page` is the object holding the page of reviews; the inner one is its number.
        EXPECT_EQ(json::get_json_uint(*json::get_json_field(answer.value, "page"), "page"), c.page) << c.args;
        auto sent = requests_to(kReviewPath);
        // The first three cases ask for the same page, and each must still make its own request.
        ASSERT_EQ(sent.size(), 1u) << c.args;
        // `requests_to` matches the path without the query; `target` includes the query, so the
        // page number is looked for at its end.
        EXPECT_TRUE(sent[0].target.ends_with(c.asked)) << sent[0].target;
    }
    // Unlike 0, a negative page is not raised to 1: it does not fit a u32, so decoding refuses it.
    auto negative = call("get_reviews", R"({"game_id":"lanterne","page":-1})");
    EXPECT_EQ(text(negative.value),
              "\"invalid args `page` for command `get_reviews`: invalid value: integer `-1`, expected u32\"");
}

}  // namespace
}  // namespace korvendil::commands_test
