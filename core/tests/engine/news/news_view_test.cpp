/*
 * Checks how a news feed becomes the view the launcher shows, how items are marked read and how
 * usage events are prepared. Feed text goes through parse_news_document for the pure view tests,
 * or through apply_news_feed into an engine for the others. Marking and event calls then work on
 * the feed held by that engine, so a document has to be applied before ids count as known. The
 * clock stands at kNow, which makes expiry exact, and the engine's event log shows what was
 * announced.
 */
#include "engine/news/news_view.hpp"

#include <gtest/gtest.h>

#include "engine/news/news_events.hpp"
#include "engine/news/news_feed.hpp"
#include "engine/news/news_fixture.hpp"
#include "net/event_sink.hpp"

namespace korvendil::engine::news {
namespace {

using namespace news_testing;
using json::JsonValue;

// Keeps the order of the view, so comparing the result also checks the order of the items. The
// view must hold an "items" array whose elements have a string "id", because nothing is tested
// before it is dereferenced.
std::vector<std::string> view_ids(const JsonValue& view) {
    std::vector<std::string> ids;
    for (const JsonValue& item : *json::get_json_field(view, "items")->as_array())
        ids.emplace_back(*json::get_json_str(item, "id"));
    return ids;
}

TEST(NewsView, WithoutAFeedIsEmptyAndUnavailable) {
    // No feed at all and a feed without items give the same empty list and zero count; "available"
    // is the one member that tells them apart.
    EXPECT_EQ(json::to_json_text(build_news_view(std::nullopt, {}, kNow)),
              R"({"items":[],"unread":0,"available":false})");
    EXPECT_EQ(json::to_json_text(build_news_view(NewsFeed{}, {}, kNow)), R"({"items":[],"unread":0,"available":true})");
}

TEST(NewsView, AnItemExpiresAtItsVerySecond) {
    const std::string now_text = clock::format_rfc3339_utc(kNow);
    const std::string later = clock::format_rfc3339_utc(kNow + 1);
    auto feed = parse_news_document(
        news_document({news_element(news_id(1), fmt::format(R"(,"expires_at":"{}")", now_text)),
                       news_element(news_id(2), fmt::format(R"(,"expires_at":"{}")", later)),
                       news_element(news_id(3))}),
        kOrigin, engine::kvasset_url);
    ASSERT_TRUE(feed);
    // The read list is in another order than the feed and names the expired item 1. Only items 2
    // and 3 are left in the view, and 3 is read, so the unread count is 1: an expired item counts
    // on neither side.
    const std::vector<std::string> read{news_id(3), news_id(1)};
    JsonValue view = build_news_view(feed, read, kNow);
    EXPECT_EQ(view_ids(view), (std::vector<std::string>{news_id(2), news_id(3)}));
    EXPECT_EQ(json::get_json_uint(view, "unread"), 1u);
    const auto& items = *json::get_json_field(view, "items")->as_array();
    // `read` is appended after the thirteen members.
    EXPECT_EQ(items[0].as_object()->back().key, "read");
    EXPECT_EQ(json::get_json_bool(items[0], "read"), false);
    EXPECT_EQ(json::get_json_bool(items[1], "read"), true);
}

TEST(MarkNewsRead, RefusesAMalformedIdBeforeAnything) {
    NewsEngine news;
    ASSERT_TRUE(apply_news_feed(*news.engine, news_document({news_element(news_id(1))}), std::nullopt));
    // The first id is good and the "all" flag is set, yet the malformed "Z" refuses the whole
    // call: nothing is marked, not even the good id, and no event goes out.
    auto result = mark_news_read(*news.engine, std::vector<std::string>{news_id(1), "Z"}, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::unknown);
    EXPECT_EQ(result.error().message, "annonce inconnue");
    EXPECT_TRUE(news.engine->lock()->news_read.read.empty());
    EXPECT_TRUE(news.events.events().empty());
}

TEST(MarkNewsRead, AllMarksTheFeedAndEveryCallAnnouncesTheView) {
    NewsEngine news;
    ASSERT_TRUE(apply_news_feed(*news.engine, news_document({news_element(news_id(1)), news_element(news_id(2))}),
                                std::nullopt));
    auto view = mark_news_read(*news.engine, {}, true);
    ASSERT_TRUE(view);
    EXPECT_EQ(json::get_json_uint(*view, "unread"), 0u);
    auto saved = store::read_news_state_file(news.read_state_file());
    ASSERT_TRUE(saved.value());
    EXPECT_EQ(saved.value()->read, (std::vector<std::string>{news_id(1), news_id(2)}));

    // Nothing new to mark: the file is not written again, the view still goes out.
    std::filesystem::remove(news.read_state_file());
    // Item 2 is already read from the first call. The file was removed just before, so a needless
    // write would show as the file coming back.
    auto again = mark_news_read(*news.engine, std::vector<std::string>{news_id(2)}, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_FALSE(std::filesystem::exists(news.read_state_file()));
    auto events = news.events.events();
    // One event for each of the two mark calls. Applying the feed added none, otherwise there
    // would be three.
    ASSERT_EQ(events.size(), 2u);
    for (const auto& [kind, payload] : events) EXPECT_EQ(kind, net::kEventNewsUpdated);
    EXPECT_TRUE(json::json_values_equal(events[1].second, *again));
}

TEST(MarkNewsRead, IdsOutsideTheFeedStayUntilTheNextDocument) {
    NewsEngine news;
    ASSERT_TRUE(apply_news_feed(*news.engine, news_document({news_element(news_id(1))}), std::nullopt));
    ASSERT_TRUE(mark_news_read(*news.engine, std::vector<std::string>{news_id(7)}, false));
    EXPECT_EQ(news.engine->lock()->news_read.read, std::vector<std::string>{news_id(7)});
    // The same document is applied again: id 7 is dropped because a document was applied, not
    // because the feed's content changed.
    ASSERT_TRUE(apply_news_feed(*news.engine, news_document({news_element(news_id(1))}), std::nullopt));
    EXPECT_TRUE(news.engine->lock()->news_read.read.empty());
}

// `valid` tells whether the call returns a value rather than an error, `sent` whether that value
// holds a job. For an invalid row `sent` is not looked at.
struct EventCase {
    const char* id;
    const char* action;
    bool stats;
    bool valid;
    bool sent;
};

TEST(NewsEvents, OnlyKnownItemsWithStatisticsOnAreSent) {
    const std::string known = news_id(1);
    const std::string unknown = news_id(2);
    const EventCase cases[] = {
        {known.c_str(), "view", true, true, true},
        {known.c_str(), "open", true, true, true},
        {known.c_str(), "cta", true, true, true},
        {known.c_str(), "VIEW", true, false, false},
        {known.c_str(), "share", true, false, false},
        {known.c_str(), "view", false, true, false},
        {unknown.c_str(), "view", true, true, false},
        {unknown.c_str(), "view", false, true, false},
        {"01hnews0000000000000000001", "view", true, false, false},
        {"1", "view", false, false, false},
    };
    // The id and action are checked before the statistics setting: "1" is refused even with
    // statistics off, while a well-formed unknown id gives a value without a job in both settings.
    for (const auto& c : cases) {
        engine::EngineState state;
        state.settings.usage_stats = c.stats;
        NewsEngine news(nullptr, std::move(state));
        ASSERT_TRUE(apply_news_feed(*news.engine, news_document({news_element(known)}), std::nullopt));
        // The result has two layers: an error for malformed input, an empty optional when there is
        // nothing to send, and otherwise the request, whose URL and body are inspected here
        // without sending it.
        auto job = prepare_news_event(*news.engine, c.id, c.action);
        ASSERT_EQ(job.has_value(), c.valid) << c.id << " " << c.action << " " << c.stats;
        if (!job) {
            EXPECT_EQ(job.error().message, "mesure d'annonce invalide");
            continue;
        }
        EXPECT_EQ(job->has_value(), c.sent) << c.id << " " << c.action << " " << c.stats;
        if (*job) {
            EXPECT_EQ((*job)->url, "https://service.test/api/v1/news/event");
            EXPECT_EQ((*job)->body, fmt::format(R"({{"id":"{}","action":"{}","channel":"launcher","test":false}})",
                                                c.id, c.action));
        }
    }
}

TEST(NewsEvents, BodyCarriesTheTestFlag) {
    NewsEngine news(nullptr, {}, /*test_mode=*/true);
    ASSERT_TRUE(apply_news_feed(*news.engine, news_document({news_element(news_id(1))}), std::nullopt));
    auto job = prepare_news_event(*news.engine, news_id(1), "open");
    ASSERT_TRUE(job && *job);
    EXPECT_EQ((*job)->body, R"({"id":"01HNEWS0000000000000000001","action":"open","channel":"launcher","test":true})");
}

TEST(NewsEvents, FindsTheFirstItemByExactId) {
    // Two items share an id and differ in published_at, so finding "a" proves that the first one
    // wins.
    std::vector<NewsItem> items{{news_id(1), "", std::nullopt, {}}, {news_id(2), "a", std::nullopt, {}},
                                {news_id(2), "b", std::nullopt, {}}};
    ASSERT_NE(find_news_item(items, news_id(2)), nullptr);
    EXPECT_EQ(find_news_item(items, news_id(2))->published_at, "a");
    EXPECT_EQ(find_news_item(items, news_id(3)), nullptr);
    // An id has 26 characters, 7 of prefix and 19 digits; cut to 25 it is a mere prefix and must
    // not match.
    EXPECT_EQ(find_news_item(items, news_id(2).substr(0, 25)), nullptr);
}

}  // namespace
}  // namespace korvendil::engine::news
