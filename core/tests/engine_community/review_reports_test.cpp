/*
 * Covers reporting a review in two layers. report_request_body validates the reason and details
 * and builds the JSON body; report_review puts the id check and the reviews switch before it,
 * sends the result and records the id in the community state. That list of reported ids is shared
 * by successive calls, bounded in length and written to disk. An id outside the range is an error,
 * whereas a closed switch or a bad form is a reply with a code.
 */
#include "engine_community/review_reports.hpp"

#include <gtest/gtest.h>

#include "community_actions_fixture.hpp"
#include "store/community_state.hpp"

namespace korvendil::engine_community {
namespace {

using namespace community_testing;

// Details are normalised before they are judged: CRLF becomes LF, and outer spaces and the
// invisible U+200E go. Blank details turn into null, which is fine for "spam" but refused for
// "other", where details are required. 500 characters pass and 501 do not.
TEST(ReportBody, ReasonAndDetailsRules) {
    struct Case {
        std::string reason;
        std::optional<std::string> details;
        std::string expected;  // the body, or the one refused field
    } cases[] = {
        {"spam", std::nullopt, R"({"reason":"spam","details":null})"},
        {"insult", "   ", R"({"reason":"insult","details":null})"},
        {"inappropriate", " Propos\r\nchoquants\u200e ", R"({"reason":"inappropriate","details":"Propos\nchoquants"})"},
        {"impersonation", std::string(500, 'd'), R"({"reason":"impersonation","details":")" + std::string(500, 'd') + R"("})"},
        {"personal_data", "adresse", R"({"reason":"personal_data","details":"adresse"})"},
        {"other", "Autre chose", R"({"reason":"other","details":"Autre chose"})"},
        {"other", std::nullopt, "details"},
        {"other", "    ", "details"},
        {"spam", std::string(501, 'd'), "details"},
        {"spam", "a\x01z", "details"},
        {"Spam", std::nullopt, "reason"},
        {"", "détails", "reason"},
        {"fraud", std::nullopt, "reason"},
    };
    for (const auto& c : cases) {
        auto body = report_request_body(c.reason, c.details);
        if (body) {
            EXPECT_EQ(*body, c.expected) << c.reason;
        } else {
            // A refusal names exactly one field, so the expected text can serve as either the body
            // or that name.
            ASSERT_EQ(body.error().fields.size(), 1u);
            EXPECT_EQ(body.error().fields[0].name, c.expected) << c.reason << " " << c.details.value_or("-");
        }
    }
}

TEST(ReportReview, ChecksTheIdThenTheSwitchThenTheForm) {
    // These two ids sit just outside the accepted range, 0 below it and kMaxReviewId + 1 above it;
    // kMaxReviewId itself gets as far as the form check further down.
    for (std::uint64_t id : {std::uint64_t{0}, kMaxReviewId + 1}) {
        ActionHarness h;
        auto reply = report_review(h.engine(), id, "spam", std::nullopt);
        ASSERT_FALSE(reply) << id;
        EXPECT_EQ(reply.error().kind, ErrorKind::unknown);
        EXPECT_EQ(reply.error().message, "avis inconnu");
    }
    auto state = played_state();
    state.community_document = document(true, false);
    ActionHarness off(std::move(state));
    // The reason is bad as well, so getting "disabled" proves that the switch is looked at before
    // the form.
    EXPECT_EQ(reply_code(report_review(off.engine(), 1, "bogus", std::nullopt)), "disabled");

    ActionHarness h;
    EXPECT_EQ(text(report_review(h.engine(), kMaxReviewId, "bogus", std::nullopt)),
              R"({"ok":false,"error":{"code":"invalid","message":"","fields":{"reason":""}}})");
    EXPECT_TRUE(h.client->calls().empty());
    EXPECT_TRUE(off.client->calls().empty());
}

TEST(ReportReview, KeepsEachReportedIdOnceAndTheLatestThousand) {
    auto state = played_state();
    // Starting from 999 ids leaves room for exactly one more before the limit of 1000 starts to
    // push out old ones.
    for (std::uint64_t id = 1; id <= 999; ++id) state.community.reported.push_back(id);
    ActionHarness h(std::move(state));
    for (int i = 0; i < 4; ++i) h.client->push_status(204, "");

    ASSERT_EQ(reply_code(report_review(h.engine(), 5000, "spam", std::nullopt)), "ok");
    // Reporting the same review again is still sent, with its new reason, but adds no second
    // entry: the size stays at 1000.
    ASSERT_EQ(reply_code(report_review(h.engine(), 5000, "other", "encore")), "ok");
    EXPECT_EQ(h.engine().lock()->community.reported.size(), 1000u);
    ASSERT_EQ(reply_code(report_review(h.engine(), 6000, "spam", std::nullopt)), "ok");

    auto calls = h.client->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].url, "https://service.test/api/v1/community/reviews/5000/report");
    EXPECT_EQ(calls[1].body, R"({"reason":"other","details":"encore"})");
    auto reported = h.engine().lock()->community.reported;
    ASSERT_EQ(reported.size(), 1000u);
    // Adding 6000 would make 1001 ids, so the oldest, 1, is dropped and 2 comes first. The list
    // stays in order of reporting, with 5000 just before 6000.
    EXPECT_EQ(reported.front(), 2u);
    EXPECT_EQ(reported[reported.size() - 2], 5000u);
    EXPECT_EQ(reported.back(), 6000u);
    auto saved = store::read_community_state_file(h.live.config_dir() / "community.json");
    ASSERT_TRUE(saved.is_loaded());
    EXPECT_EQ(saved.value()->reported, reported);
    EXPECT_EQ(h.community_events(), 3u);
}

TEST(ReportReview, ARefusalRecordsNothing) {
    ActionHarness h;
    // The id is recorded after the service accepts the report, so a 404 leaves the list empty and
    // publishes no event.
    h.client->push_status(404, "");

    EXPECT_EQ(reply_code(report_review(h.engine(), 77, "spam", std::nullopt)), "not_found");
    EXPECT_TRUE(h.engine().lock()->community.reported.empty());
    EXPECT_EQ(h.community_events(), 0u);
}

}  // namespace
}  // namespace korvendil::engine_community
