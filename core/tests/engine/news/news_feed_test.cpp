/*
 * Checks how a news document becomes a feed and how that feed updates the engine's list of read
 * ids. Parsing works at three levels: a bad envelope refuses the document, a bad id, title or
 * publication time drops the element, and a bad optional member only falls back to its default.
 * Each kept item has a page object for display, while link targets and image sources stay outside
 * it, in the item and in the feed's image table. The later tests apply feeds to an engine and
 * compare the read list in memory with the saved file.
 */
#include "engine/news/news_feed.hpp"

#include <gtest/gtest.h>

#include "engine/news/news_fixture.hpp"
#include "json/json.hpp"
#include "store/news_state.hpp"

namespace korvendil::engine::news {
namespace {

using namespace news_testing;
using json::JsonValue;

std::optional<NewsFeed> parse(const std::string& text) {
    return parse_news_document(text, kOrigin, engine::kvasset_url);
}

// An absent member gives a text that is not JSON, so a case expecting "null" passes only when the
// member is present and null.
std::string member_text(const NewsItem& item, std::string_view key) {
    const JsonValue* value = json::get_json_field(item.page, key);
    return value ? json::to_json_text(*value) : "<absent>";
}

// The schema must be the integer 1: neither 1.0 nor "1" will do. Text after the closing brace, or
// a byte that is not UTF-8, refuses the whole document even when it sits in a member the feed does
// not use. Unusable elements do not: the last case is accepted with an empty list.
TEST(NewsDocument, RefusesOnlyWhatIsNotAFeed) {
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {R"({"schema":1,"items":[]})", true},
        {R"({"schema":2,"items":[]})", false},
        {R"({"schema":"1","items":[]})", false},
        {R"({"schema":1.0,"items":[]})", false},
        {R"({"schema":1})", false},
        {R"({"schema":1,"items":{}})", false},
        {R"({"schema":1,"items":[]} x)", false},
        {"{\"schema\":1,\"items\":[],\"x\":\"\xff\"}", false},
        {R"({"schema":1,"items":[1,"a",null,{}]})", true},
    };
    for (const auto& c : cases) {
        auto feed = parse(c.text);
        EXPECT_EQ(feed.has_value(), c.accepted) << c.text;
        if (feed) {
            EXPECT_TRUE(feed->items.empty()) << c.text;
        }
    }
}

// Comparing the whole text fixes the order of the members as well as their values. A member
// without a value is written as null rather than left out.
TEST(NewsDocument, PageObjectHasItsThirteenMembersInOrder) {
    auto feed = parse(news_document({news_element(news_id(1))}));
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->items.size(), 1u);
    EXPECT_EQ(json::to_json_text(feed->items[0].page),
              R"({"id":"01HNEWS0000000000000000001","category":"announcement","title":{"fr":"Titre","en":"Title"},)"
              R"("summary":null,"body":null,"published_at":"2026-09-20T10:00:00Z","expires_at":null,"pinned":false,)"
              R"("priority":0,"game_id":null,"game_title":null,"image":null,"action":{"kind":"details","label":null}})");
    EXPECT_EQ(feed->items[0].published_at, "2026-09-20T10:00:00Z");
    // The link is kept beside the page object, and an item without a link action has none.
    EXPECT_FALSE(feed->items[0].link);
}

TEST(NewsDocument, ElementIdsMustBeUpperCaseCrockford) {
    const std::string good = news_id(7);
    std::string lower = good;
    // Changes one letter only, so the id keeps its length and is refused for its case alone. The
    // others are one character short, one too long, or contain I, L, O or U, which the Crockford
    // alphabet leaves out.
    lower[3] = 'n';
    for (const std::string& id : std::vector<std::string>{lower, good.substr(1), good + "0", "01HNEWSI000000000000000001",
                                  "01HNEWSL000000000000000001", "01HNEWSO000000000000000001",
                                  "01HNEWSU000000000000000001"}) {
        auto feed = parse(news_document({news_element(id)}));
        // The document itself stays valid; only the element with the bad id is left out.
        ASSERT_TRUE(feed);
        EXPECT_TRUE(feed->items.empty()) << id;
    }
}

// A refused optional value gives the default and the element stays. Numbers are not clamped:
// priority 2 becomes 0, not 1. Times must name a real day and end in Z, so 30 February and +00:00
// both give null. A game title is kept only beside a valid game id. Each language is judged alone:
// a line break in the French summary makes that half null and leaves the English, whereas a body
// may have line breaks, with CR LF turned into LF and the ends trimmed.
TEST(NewsDocument, MembersTakeTheirRulesOrDropTheElement) {
    struct Case {
        const char* extra;  // spliced into a valid element
        const char* key;
        const char* expected;  // "dropped" when the element goes
    } cases[] = {
        {R"(,"category":"new_game")", "category", R"("new_game")"},
        {R"(,"category":"New_Game")", "category", R"("announcement")"},
        {R"(,"category":7)", "category", R"("announcement")"},
        {R"(,"priority":-1)", "priority", "-1"},
        {R"(,"priority":1)", "priority", "1"},
        {R"(,"priority":2)", "priority", "0"},
        {R"(,"priority":-2)", "priority", "0"},
        {R"(,"priority":1.0)", "priority", "0"},
        {R"(,"priority":"1")", "priority", "0"},
        {R"(,"pinned":true)", "pinned", "true"},
        {R"(,"pinned":"true")", "pinned", "false"},
        {R"(,"pinned":1)", "pinned", "false"},
        {R"(,"expires_at":"2026-09-30T00:00:00Z")", "expires_at", R"("2026-09-30T00:00:00Z")"},
        {R"(,"expires_at":"2026-02-30T00:00:00Z")", "expires_at", "null"},
        {R"(,"expires_at":"2026-09-30T00:00:00+00:00")", "expires_at", "null"},
        {R"(,"game_id":"petit-phare","game_title":{"fr":"Petit Phare"})", "game_title",
         R"({"fr":"Petit Phare","en":null})"},
        {R"(,"game_id":"Petit-Phare","game_title":{"fr":"Petit Phare"})", "game_title", "null"},
        {R"(,"game_id":"con","game_title":{"fr":"Petit Phare"})", "game_id", "null"},
        {R"(,"summary":{"en":"Only English"})", "summary", R"({"fr":null,"en":"Only English"})"},
        {R"(,"summary":"plain")", "summary", "null"},
        {R"(,"body":{"fr":"  une\r\nsuite\tde lignes\n "})", "body", R"({"fr":"une\nsuite\tde lignes","en":null})"},
        {R"(,"summary":{"fr":"une\nligne","en":"ok"})", "summary", R"({"fr":null,"en":"ok"})"},
        // Direction marks never reach the page; a text of marks alone is none.
        {R"(,"summary":{"fr":"\u202eabc\u200f","en":"\u2066"})", "summary", R"({"fr":"abc","en":null})"},
    };
    for (const auto& c : cases) {
        auto feed = parse(news_document({news_element(news_id(1), c.extra)}));
        ASSERT_TRUE(feed) << c.extra;
        // Checked before the member is read, because items[0] exists only if the element was kept.
        ASSERT_EQ(feed->items.size(), 1u) << c.extra;
        EXPECT_EQ(member_text(feed->items[0], c.key), c.expected) << c.extra;
    }
}

// One language is enough for a title, but it must be an object and hold no control character. The
// limit includes its end: 120 letters pass, 121 do not, and as no other language is given the
// whole title is lost. The time needs a T between date and hour.
TEST(NewsDocument, TitleAndPublicationTimeAreRequired) {
    const std::string id = news_id(2);
    struct Case {
        // Written out in full, since these cases leave out members that a valid element has. The
        // doubled braces are how fmt writes a single one.
        std::string element;
        bool kept;
    } cases[] = {
        {fmt::format(R"({{"id":"{}","published_at":"2026-09-20T10:00:00Z","title":{{"en":"Only English"}}}})", id),
         true},
        {fmt::format(R"({{"id":"{}","published_at":"2026-09-20T10:00:00Z","title":"plain"}})", id), false},
        {fmt::format(R"({{"id":"{}","published_at":"2026-09-20T10:00:00Z"}})", id), false},
        {fmt::format(R"({{"id":"{}","published_at":"2026-09-20T10:00:00Z","title":{{"fr":"a\u0007b"}}}})", id),
         false},
        {fmt::format(R"({{"id":"{}","published_at":"2026-09-20T10:00:00Z","title":{{"fr":"{}"}}}})", id,
                     std::string(121, 'a')),
         false},
        {fmt::format(R"({{"id":"{}","published_at":"2026-09-20T10:00:00Z","title":{{"fr":"{}"}}}})", id,
                     std::string(120, 'a')),
         true},
        {fmt::format(R"({{"id":"{}","published_at":"2026-09-20 10:00:00Z","title":{{"fr":"t"}}}})", id), false},
        {fmt::format(R"({{"id":"{}","title":{{"fr":"t"}}}})", id), false},
    };
    for (const auto& c : cases) {
        auto feed = parse(news_document({c.element}));
        ASSERT_TRUE(feed) << c.element;
        EXPECT_EQ(feed->items.size(), c.kept ? 1u : 0u) << c.element;
    }
}

TEST(NewsDocument, KeepsFortyItemsAndLetsAClaimedIdBlockItsRepeats) {
    std::vector<std::string> elements;
    // The ids run from 0 to 44 in document order, so the last one kept shows that the first forty
    // win: news_id(39).
    for (unsigned n = 0; n < 45; ++n) elements.push_back(news_element(news_id(n)));
    auto feed = parse(news_document(elements));
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->items.size(), 40u);
    EXPECT_EQ(feed->items.back().id, news_id(39));

    // 41 elements whose second is refused: the 41st comes in.
    elements.resize(41);
    // This is news_id(1) with neither title nor time, so it is dropped.
    elements[1] = R"({"id":"01HNEWS0000000000000000001"})";
    feed = parse(news_document(elements));
    ASSERT_TRUE(feed);
    // The limit counts kept items, not elements read: 0 and 2 to 40 make exactly forty, which
    // brings news_id(40) in.
    ASSERT_EQ(feed->items.size(), 40u);
    EXPECT_EQ(feed->items.back().id, news_id(40));

    // The first of two same ids has no title: both go.
    const std::string repeated = news_id(9);
    feed = parse(news_document({fmt::format(R"({{"id":"{}","published_at":"2026-09-20T10:00:00Z"}})", repeated),
                                news_element(repeated), news_element(news_id(10))}));
    ASSERT_TRUE(feed);
    // An id is claimed as soon as it is read, before the rest of its element is judged. The second
    // element is valid by itself but comes too late, so only news_id(10) is left.
    ASSERT_EQ(feed->items.size(), 1u);
    EXPECT_EQ(feed->items[0].id, news_id(10));
}

// Takes ready JSON for both sizes, so a case can pass null or a damaged object. rest is put in
// unchanged after the large size and has to begin with its own comma.
std::string image_member(std::string_view medium, std::string_view large, std::string_view rest = {}) {
    return fmt::format(R"(,"image":{{"medium":{},"large":{}{}}})", medium, large, rest);
}

// One bad size loses the whole image. Width must be an integer from 1 to 10000, so 0, 10001 and
// 1280.0 fail. service.test.evil begins with the same characters as the service's address, so the
// host must match to its end and not just as a prefix. A space or a quote in the address is
// refused as well.
TEST(NewsDocument, ImagesNeedBothSizesUnderTheService) {
    const std::string medium = R"({"url":"https://service.test/img/m.webp","width":640,"height":360})";
    const std::string large = R"({"url":"https://service.test/img/l.webp","width":1280,"height":720})";
    struct Case {
        std::string extra;
        bool has_image;
    } cases[] = {
        {image_member(medium, large), true},
        {image_member(medium, R"({"url":"https://service.test/img/l.webp","width":0,"height":720})"), false},
        {image_member(medium, R"({"url":"https://service.test/img/l.webp","width":10001,"height":720})"), false},
        {image_member(medium, R"({"url":"https://service.test/img/l.webp","width":1280.0,"height":720})"), false},
        {image_member(R"({"url":"https://other.test/img/m.webp","width":640,"height":360})", large), false},
        {image_member(R"({"url":"https://service.test.evil/m.webp","width":640,"height":360})", large), false},
        {image_member(R"({"url":"https://service.test/img/a b.webp","width":640,"height":360})", large), false},
        {image_member(R"({"url":"https://service.test/img/a\"b.webp","width":640,"height":360})", large), false},
        {image_member(medium, "null"), false},
        {R"(,"image":"https://service.test/img/m.webp")", false},
    };
    for (const auto& c : cases) {
        auto feed = parse(news_document({news_element(news_id(3), c.extra)}));
        ASSERT_TRUE(feed) << c.extra;
        ASSERT_EQ(feed->items.size(), 1u) << c.extra;
        const JsonValue* image = json::get_json_field(feed->items[0].page, "image");
        // The member is present even for a refused image, as null, so the pointer must be set in
        // every case.
        ASSERT_TRUE(image);
        EXPECT_EQ(!image->is_null(), c.has_image) << c.extra;
        // The table gets both addresses or neither: a good medium size leaves no entry behind when
        // the large one is refused.
        EXPECT_EQ(feed->images.size(), c.has_image ? 2u : 0u) << c.extra;
    }
}

TEST(NewsDocument, ImagePageAddressesNameTheSourcesInTheTable) {
    const std::string extra = image_member(R"({"url":"https://service.test/img/m.webp","width":640,"height":360})",
                                           R"({"url":"https://service.test/img/l.webp","width":1280,"height":720})",
                                           R"(,"focus":{"x":1.5,"y":0},"shape":"TALL")");
    auto feed = parse(news_document({news_element(news_id(4), extra)}));
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->items.size(), 1u);
    const JsonValue* image = json::get_json_field(feed->items[0].page, "image");
    ASSERT_TRUE(image);
    // Each coordinate is judged alone: x at 1.5 is out of range and becomes 0.5, while y at 0 is
    // kept and written as 0.0.
    EXPECT_EQ(json::to_json_text(*json::get_json_field(*image, "focus")), R"({"x":0.5,"y":0.0})");
    // TALL in capitals is not a known shape, so the default is used.
    EXPECT_EQ(json::get_json_str(*image, "shape"), "wide");
    for (const char* size : {"medium", "large"}) {
        auto url = json::get_json_str(*json::get_json_field(*image, size), "url");
        ASSERT_TRUE(url);
        ASSERT_TRUE(url->starts_with("kvasset://localhost/")) << *url;
        auto name = std::string(url->substr(20));
        ASSERT_EQ(feed->images.count(name), 1u) << size;
        // The first letter of the size, m or l, is also the file name used in the addresses above.
        EXPECT_EQ(feed->images.at(name), std::string("https://service.test/img/") + size[0] + ".webp");
    }
    // The SHA-256 of the address bytes names the image.
    EXPECT_EQ(feed->images.count("b848739ff5b59891d4062f7ee3bfd659304e10e3704103ec64307ebe3f3bd028"), 1u);
}

TEST(NewsDocument, FocusTakesAnyNumberFromZeroToOne) {
    struct Case {
        const char* focus;
        const char* expected;
    } cases[] = {
        {R"({"x":1,"y":0})", R"({"x":1.0,"y":0.0})"},
        {R"({"x":0.25,"y":-0.1})", R"({"x":0.25,"y":0.5})"},
        {R"({"x":"0.2"})", R"({"x":0.5,"y":0.5})"},
        {R"(null)", R"({"x":0.5,"y":0.5})"},
    };
    for (const auto& c : cases) {
        // The image has to be accepted for its focus to be read, so both sizes are valid, with the
        // smallest width and height allowed.
        const std::string extra =
            image_member(R"({"url":"https://service.test/m","width":1,"height":1})",
                         R"({"url":"https://service.test/l","width":1,"height":1})", std::string(",\"focus\":") + c.focus);
        auto feed = parse(news_document({news_element(news_id(5), extra)}));
        ASSERT_TRUE(feed && feed->items.size() == 1u) << c.focus;
        const JsonValue* image = json::get_json_field(feed->items[0].page, "image");
        EXPECT_EQ(json::to_json_text(*json::get_json_field(*image, "focus")), c.expected) << c.focus;
    }
}

// An action that cannot be carried out becomes details without a label. A game action needs the
// element's own game_id; one placed inside the action does not count. A link needs an https
// address. Kinds are compared exactly, so LINK and links are both unknown. The kind none stays as
// it is but loses its label.
TEST(NewsDocument, ActionsFallBackToDetails) {
    struct Case {
        const char* extra;
        const char* action;
        // The address is expected here and not in the action text: the page learns that there is a
        // link, but not where it leads.
        std::optional<std::string> link;
    } cases[] = {
        {"", R"({"kind":"details","label":null})", std::nullopt},
        {R"(,"action":{"kind":"none","label":{"fr":"x"}})", R"({"kind":"none","label":null})", std::nullopt},
        {R"(,"action":{"kind":"game"})", R"({"kind":"details","label":null})", std::nullopt},
        {R"(,"game_id":"petit-phare","action":{"kind":"game"})", R"({"kind":"game","label":null})", std::nullopt},
        {R"(,"action":{"kind":"link","url":"http://example.test/"})", R"({"kind":"details","label":null})",
         std::nullopt},
        {R"(,"action":{"kind":"link","url":"https://example.test/a","label":{"fr":"Voir","en":"See"}})",
         R"({"kind":"link","label":{"fr":"Voir","en":"See"}})", "https://example.test/a"},
        {R"(,"action":{"kind":"link","url":"https://example.test/a"})", R"({"kind":"link","label":null})",
         "https://example.test/a"},
        {R"(,"action":{"kind":"LINK","url":"https://example.test/a"})", R"({"kind":"details","label":null})",
         std::nullopt},
        {R"(,"action":{"kind":"links","url":"https://example.test/a"})", R"({"kind":"details","label":null})",
         std::nullopt},
        {R"(,"action":{"kind":"game","url":"https://example.test/a","game_id":"petit-phare"})",
         R"({"kind":"details","label":null})", std::nullopt},
        {R"(,"action":{"url":"https://example.test/a"})", R"({"kind":"details","label":null})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto feed = parse(news_document({news_element(news_id(6), c.extra)}));
        // Both halves are needed: the feed must exist before its size is read, and an unusable
        // action must not drop the item.
        ASSERT_TRUE(feed && feed->items.size() == 1u) << c.extra;
        EXPECT_EQ(member_text(feed->items[0], "action"), c.action) << c.extra;
        EXPECT_EQ(feed->items[0].link, c.link) << c.extra;
    }
}

TEST(NewsText, IsNoneOnlyWhenBothLanguagesAreRefused) {
    JsonValue both = *json::parse_json(R"({"fr":"  Bonjour ","en":"Hello"})");
    EXPECT_EQ(json::to_json_text(*read_news_text(&both, 10, false)), R"({"fr":"Bonjour","en":"Hello"})");
    // At a limit of 4 both words are too long (7 and 5 characters), so no text is left at all. One
    // accepted language would have been enough.
    JsonValue too_long = *json::parse_json(R"({"fr":"Bonjour","en":"Hello"})");
    EXPECT_FALSE(read_news_text(&too_long, 4, false));
    // The limit counts characters, not bytes: "été" takes five bytes in UTF-8 and still fits in 3.
    JsonValue counted_in_characters = *json::parse_json(R"({"fr":"été"})");
    EXPECT_TRUE(read_news_text(&counted_in_characters, 3, false));
    JsonValue not_object = *json::parse_json(R"(["fr"])");
    EXPECT_FALSE(read_news_text(&not_object, 10, false));
    // A null pointer stands for a member that is not there and is answered like any other value
    // that is not an object.
    EXPECT_FALSE(read_news_text(nullptr, 10, false));
}

TEST(NewsReadList, MarkingKeepsTheNewestFourHundred) {
    store::NewsReadState state;
    std::vector<std::string> ids;
    // One id more than the list can hold, so exactly one must go: news_id(0), at the front.
    for (unsigned n = 0; n < 401; ++n) ids.push_back(news_id(n));
    EXPECT_TRUE(mark_news_ids_read(state, ids));
    ASSERT_EQ(state.read.size(), 400u);
    EXPECT_EQ(state.read.front(), news_id(1));
    EXPECT_EQ(state.read.back(), news_id(400));

    // Already read, or not an id: nothing appended.
    EXPECT_FALSE(mark_news_ids_read(state, std::vector<std::string>{news_id(400), "x", news_id(5).substr(1)}));
    EXPECT_EQ(state.read.size(), 400u);
    EXPECT_EQ(json::to_json_text(news_read_state_json(store::NewsReadState{{news_id(1)}, true})),
              R"({"schema":1,"initialized":true,"read":["01HNEWS0000000000000000001"]})");
}

// The comparison is strict: 15 days old is marked as read, exactly 14 days is not. The ages are in
// seconds, 86400 to a day, counted back from the fixture's fixed time.
TEST(NewsReadList, FirstFeedMarksItemsOlderThanFourteenDaysRead) {
    NewsEngine news;
    const std::string old_time = clock::format_rfc3339_utc(kNow - 15 * 86400);
    const std::string edge_time = clock::format_rfc3339_utc(kNow - 14 * 86400);
    const std::string recent_time = clock::format_rfc3339_utc(kNow - 86400);
    const std::string text = news_document({news_element(news_id(1), {}, old_time),
                                            news_element(news_id(2), {}, edge_time),
                                            news_element(news_id(3), {}, recent_time)});
    ASSERT_TRUE(apply_news_feed(*news.engine, text, "\"t1\""));
    {
        // The block ends the hold on the state before the saved file is read back.
        auto state = news.engine->lock();
        EXPECT_TRUE(state->news_read.initialized);
        EXPECT_EQ(state->news_read.read, std::vector<std::string>{news_id(1)});
        ASSERT_TRUE(state->news);
        // The etag is kept with its quotes, just as it was given.
        EXPECT_EQ(state->news->etag, "\"t1\"");
    }
    auto saved = store::read_news_state_file(news.read_state_file());
    // The value read is itself optional, so it is tested before anything is taken from it.
    ASSERT_TRUE(saved.value());
    EXPECT_TRUE(saved.value()->initialized);
    EXPECT_EQ(saved.value()->read, std::vector<std::string>{news_id(1)});
}

TEST(NewsReadList, ReadIdsOutsideTheNewFeedLeaveAndOnlyThenIsTheFileSaved) {
    engine::EngineState start;
    // Already initialized, so the fourteen-day rule stays out of play and only the ids missing
    // from the feed can change the list.
    start.news_read = {{news_id(1), news_id(2)}, true};
    NewsEngine news(nullptr, std::move(start));

    ASSERT_TRUE(apply_news_feed(*news.engine, news_document({news_element(news_id(1)), news_element(news_id(2))}),
                                std::nullopt));
    // Both read ids are still in the feed, so the list is unchanged and nothing is written: the
    // file does not even exist yet.
    EXPECT_FALSE(std::filesystem::exists(news.read_state_file()));

    // Without news_id(1) in the feed its mark has no more use. The list shrinks to one id, and
    // this time the change goes to disk.
    ASSERT_TRUE(apply_news_feed(*news.engine, news_document({news_element(news_id(2))}), std::nullopt));
    EXPECT_EQ(news.engine->lock()->news_read.read, std::vector<std::string>{news_id(2)});
    auto saved = store::read_news_state_file(news.read_state_file());
    ASSERT_TRUE(saved.value());
    EXPECT_EQ(saved.value()->read, std::vector<std::string>{news_id(2)});
}

TEST(NewsReadList, RefusedDocumentChangesNothing) {
    engine::EngineState start;
    // One read id and a flag still false, so that a wrongly applied feed would show in either.
    start.news_read = {{news_id(1)}, false};
    NewsEngine news(nullptr, std::move(start));
    EXPECT_FALSE(apply_news_feed(*news.engine, R"({"schema":2,"items":[]})", "\"t\""));
    auto state = news.engine->lock();
    EXPECT_FALSE(state->news);
    // The flag stays false, so a refused document does not use up the marking done for the first
    // feed.
    EXPECT_FALSE(state->news_read.initialized);
    EXPECT_EQ(state->news_read.read.size(), 1u);
}

}  // namespace
}  // namespace korvendil::engine::news
