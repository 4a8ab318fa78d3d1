/*
 * Tests the parser that turns the service's reviews text into a rebuilt page with a fixed shape.
 * Damage is contained by level: a text without a reviews array is refused whole, an entry lacking
 * a required member is skipped, and a bad optional member falls back on its own. The helpers nest,
 * with entry inside entries inside page_text, so a case has to spell out just the part it varies.
 * No engine or network is involved; text goes in and compact JSON is compared.
 */
#include "engine_community/reviews_page.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace korvendil::engine_community {
namespace {

using json::JsonValue;

// The extra members are pasted in before the closing brace, so a non-empty text must start with a
// comma. The three members written here are the ones an entry cannot do without.
std::string entry(std::uint64_t id, const std::string& extra = "") {
    return fmt::format(R"({{"id":{},"body":"Très bon jeu.","published_at":"2026-11-02T18:30:00Z"{}}})", id, extra);
}

// Ids count up from first_id, so entries(37, 11) gives 11 to 47. The list has no brackets, which
// lets a test join several lists with commas.
std::string entries(std::size_t count, std::size_t first_id = 1) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += (i ? "," : "") + entry(first_id + i);
    return list;
}

// As with entry, the numbers follow the array directly and need a leading comma.
std::string page_text(const std::string& reviews, const std::string& numbers = "") {
    return fmt::format(R"({{"reviews":[{}]{}}})", reviews, numbers);
}

// The page's members other than its entries, as compact JSON.
std::string numbers_of(const JsonValue& page) {
    // Expects a page returned by parse_reviews_page, which fills in all three numbers even when
    // the text had none.
    return fmt::format("total={} page={} pages={}", *json::get_json_uint(page, "total"),
                       *json::get_json_uint(page, "page"), *json::get_json_uint(page, "pages"));
}

std::size_t entry_count(const JsonValue& page) { return json::get_json_field(page, "reviews")->as_array()->size(); }

// The last text has a proper reviews array but an invalid UTF-8 byte in another member, and that
// alone refuses the whole text. Spaces around the object are accepted.
TEST(ReviewsPage, RefusesTextsWithoutAReviewsArray) {
    for (const char* text : {"", "nope", "[]", R"({"page":1})", R"({"reviews":{}})", R"({"reviews":null})",
                             "{\"reviews\":[],\"x\":\"\xff\"}"}) {
        EXPECT_FALSE(parse_reviews_page(text)) << text;
    }
    EXPECT_TRUE(parse_reviews_page(R"( {"reviews":[]} )"));
}

TEST(ReviewsPage, RebuildsAnEntryWithItsMembersInOrder) {
    // The input shuffles the members and adds an unknown one; the output has its own fixed order
    // and drops the extra. Texts are cleaned on the way: outer spaces and U+200F go, and CRLF
    // becomes LF.
    auto page = parse_reviews_page(page_text(
        R"({"extra":1,"reply":{"at":"2026-11-03T09:00:00Z","body":" Merci ! ","author":"Équipe","as":"founder"},)"
        R"("published_at":"2026-11-02T18:30:00Z","experience":{"controller":false,"playtime":"5to20h","platform":"linux"},)"
        R"("language":"en","body":"Great\r\nfun","rating":4,"nickname":"  Maëlle\u200f ","id":7})",
        R"(,"total":12,"page":2,"pages":3)"));
    ASSERT_TRUE(page);
    EXPECT_EQ(json::to_json_text(*page),
              R"({"reviews":[{"id":7,"nickname":"Maëlle","rating":4,"body":"Great\nfun","language":"en",)"
              R"("experience":{"platform":"linux","playtime":"5to20h","controller":false},)"
              R"("published_at":"2026-11-02T18:30:00Z",)"
              R"("reply":{"as":"founder","author":"Équipe","body":"Merci !","at":"2026-11-03T09:00:00Z"}}],)"
              R"("total":12,"page":2,"pages":3})");
}

// A rating of 7, a language in capitals and a nickname with a control character each fall back
// alone, to null, "fr" and null, and the entry stays. A rating of 0 is a real score and must not
// turn into null.
TEST(ReviewsPage, OptionalMembersFallBackOneByOne) {
    struct Case {
        std::string extra;
        std::string expected;  // the entry's compact JSON
    } cases[] = {
        {"", R"({"id":1,"nickname":null,"rating":null,"body":"Très bon jeu.","language":"fr","experience":null,)"
             R"("published_at":"2026-11-02T18:30:00Z","reply":null})"},
        {R"(,"rating":7,"language":"EN","nickname":"a\u0007b")",
         R"({"id":1,"nickname":null,"rating":null,"body":"Très bon jeu.","language":"fr","experience":null,)"
         R"("published_at":"2026-11-02T18:30:00Z","reply":null})"},
        {R"(,"rating":0,"nickname":")" + std::string(40, 'n') + R"(")",
         R"({"id":1,"nickname":")" + std::string(40, 'n') +
             R"(","rating":0,"body":"Très bon jeu.","language":"fr","experience":null,)"
             R"("published_at":"2026-11-02T18:30:00Z","reply":null})"},
    };
    for (const auto& c : cases) {
        auto page = parse_reviews_page(page_text(entry(1, c.extra)));
        ASSERT_TRUE(page) << c.extra;
        EXPECT_EQ(json::to_json_text(json::get_json_field(*page, "reviews")->as_array()->at(0)), c.expected)
            << c.extra;
    }
}

// Experience keeps the parts that pass and becomes null when none does. A reply is stricter:
// without a valid body and time it is dropped whole, as with 30 February or a body of 4001
// characters. An unknown role becomes "team", and an author of 81 characters becomes null, without
// losing the reply.
TEST(ReviewsPage, ExperienceAndReplyKeepOnlyWhatPasses) {
    struct Case {
        std::string extra;
        std::string member;
        std::string expected;
    } cases[] = {
        {R"(,"experience":{"platform":"macos","controller":true})", "experience", R"({"controller":true})"},
        {R"(,"experience":{"platform":"Linux","playtime":"1h","controller":"yes"})", "experience", "null"},
        {R"(,"experience":["linux"])", "experience", "null"},
        {R"(,"experience":{"playtime":"lt1h"})", "experience", R"({"playtime":"lt1h"})"},
        {R"(,"reply":{"as":"moderator","body":"Corrigé.","at":"2026-11-03T09:00:00Z"})", "reply",
         R"({"as":"team","author":null,"body":"Corrigé.","at":"2026-11-03T09:00:00Z"})"},
        {R"(,"reply":{"as":"creator","body":"Corrigé.","at":"2026-11-03T09:00:00Z","author":")" +
             std::string(81, 'a') + R"("})",
         "reply", R"({"as":"creator","author":null,"body":"Corrigé.","at":"2026-11-03T09:00:00Z"})"},
        {R"(,"reply":{"body":"Corrigé."})", "reply", "null"},
        {R"(,"reply":{"body":"   ","at":"2026-11-03T09:00:00Z"})", "reply", "null"},
        {R"(,"reply":{"body":")" + std::string(4001, 'r') + R"(","at":"2026-11-03T09:00:00Z"})", "reply", "null"},
        {R"(,"reply":{"body":"ok","at":"2026-02-30T09:00:00Z"})", "reply", "null"},
    };
    for (const auto& c : cases) {
        auto page = parse_reviews_page(page_text(entry(1, c.extra)));
        ASSERT_TRUE(page) << c.extra;
        const JsonValue& kept = json::get_json_field(*page, "reviews")->as_array()->at(0);
        EXPECT_EQ(json::to_json_text(*json::get_json_field(kept, c.member)), c.expected) << c.extra;
    }
}

// The id must be a positive integer written as one, so 0, -3 and 2.0 all fail. A body that is
// empty after trimming, holds a NUL or exceeds 2200 characters fails too.
TEST(ReviewsPage, SkipsEntriesWithoutTheirRequiredMembers) {
    const std::string bad[] = {
        R"("not an object")",
        R"({"body":"Très bon jeu.","published_at":"2026-11-02T18:30:00Z"})",
        R"({"id":0,"body":"Très bon jeu.","published_at":"2026-11-02T18:30:00Z"})",
        R"({"id":-3,"body":"Très bon jeu.","published_at":"2026-11-02T18:30:00Z"})",
        R"({"id":2.0,"body":"Très bon jeu.","published_at":"2026-11-02T18:30:00Z"})",
        R"({"id":5,"published_at":"2026-11-02T18:30:00Z"})",
        R"({"id":5,"body":" \u200e ","published_at":"2026-11-02T18:30:00Z"})",
        R"({"id":5,"body":"a\u0000b","published_at":"2026-11-02T18:30:00Z"})",
        R"({"id":5,"body":")" + std::string(2201, 'x') + R"(","published_at":"2026-11-02T18:30:00Z"})",
        R"({"id":5,"body":"Très bon jeu."})",
        R"({"id":5,"body":"Très bon jeu.","published_at":"2026-11-02 18:30:00"})",
    };
    for (const auto& element : bad) {
        auto page = parse_reviews_page(page_text(element));
        // The page itself still parses: a bad entry costs just that entry.
        ASSERT_TRUE(page) << element;
        EXPECT_EQ(entry_count(*page), 0u) << element;
    }
    // The same entry with 2200 characters passes, which pins the refusal of 2201 on the length.
    auto longest = parse_reviews_page(page_text(
        R"({"id":5,"body":")" + std::string(2200, 'x') + R"(","published_at":"2026-11-02T18:30:00Z"})"));
    EXPECT_EQ(entry_count(*longest), 1u);
}

TEST(ReviewsPage, LooksAtTheFirstFiftyElementsOnly) {
    auto sixty = parse_reviews_page(page_text(entries(60)));
    ASSERT_TRUE(sixty);
    EXPECT_EQ(entry_count(*sixty), 50u);
    // The text gives no total, so it falls back to the 50 entries of the rebuilt page, not the 60
    // that were sent.
    EXPECT_EQ(numbers_of(*sixty), "total=50 page=1 pages=1");

    // Three broken among the first fifty still count towards them.
    std::string list = entries(10) + R"(,{"id":900,"body":"sans date"},{"id":901,"body":"x"},"x",)" +
                       entries(37, 11) + "," + entries(10, 100);
    // 10 good entries, 3 broken ones and 37 good ones make up the first fifty. The ten from id 100
    // on are not looked at, so 50 - 3 = 47 remain; filling the gaps from them would give 50.
    auto mixed = parse_reviews_page(page_text(list));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(entry_count(*mixed), 47u);
}

// A value outside its bounds is ignored, not clamped: page 501 becomes 1, not 500. The limits
// themselves pass: 1000000000 for total, 500 for page and 100000 for pages. Numbers in quotes and
// 2.0 are not accepted as integers. The count of pages is raised to the current page when smaller,
// so page 3 of 1 becomes 3 of 3.
TEST(ReviewsPage, PageNumbersFollowTheirBounds) {
    struct Case {
        std::string numbers;
        std::string expected;
    } cases[] = {
        {"", "total=12 page=1 pages=1"},
        {R"(,"total":2000000000)", "total=12 page=1 pages=1"},
        {R"(,"total":1000000000)", "total=1000000000 page=1 pages=1"},
        {R"(,"total":-1,"page":0,"pages":0)", "total=12 page=1 pages=1"},
        {R"(,"total":"30","page":"2","pages":2.0)", "total=12 page=1 pages=1"},
        {R"(,"page":3,"pages":1)", "total=12 page=3 pages=3"},
        {R"(,"page":500,"pages":100000)", "total=12 page=500 pages=100000"},
        {R"(,"page":501,"pages":100001)", "total=12 page=1 pages=1"},
    };
    for (const auto& c : cases) {
        // Twelve entries make the fallback total 12, easy to tell from the fallback of 1 for page
        // and pages.
        auto page = parse_reviews_page(page_text(entries(12), c.numbers));
        ASSERT_TRUE(page) << c.numbers;
        EXPECT_EQ(numbers_of(*page), c.expected) << c.numbers;
    }
}

}  // namespace
}  // namespace korvendil::engine_community
