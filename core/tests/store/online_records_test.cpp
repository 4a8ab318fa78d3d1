/*
 * Checks the readers of three small state files: the read-news list, the presence key and the
 * cache of review pages. They differ in strictness: news and reviews need their main list to be
 * present and then drop bad entries, while presence loads from any parsed JSON and just leaves the
 * key out when it is not valid. The shared read_text helper takes the reader as an argument,
 * writes the text to a temporary file and returns that reader's outcome. The last test runs the
 * review cache through the complete fallback from main file to copy to empty.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "log/log.hpp"
#include "store/news_state.hpp"
#include "store/presence_state.hpp"
#include "store/reviews_cache.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::store {
namespace {

using test::TempDir;
using test::write_file;

const std::string kNewsId = "01HZX3K4M5N6P7Q8R9S0T1V2W3";

// The return type is deduced, because each reader passed in has its own outcome type.
template <typename Reader>
auto read_text(Reader read, std::string_view text) {
    TempDir dir;
    write_file(dir / "state.json", text);
    return read(dir / "state.json");
}

// An absent list and one of the wrong type both refuse the file, since an empty result would look
// the same as having read nothing.
TEST(NewsStateFile, RequiresTheReadListAndKeepsOnlyNewsIds) {
    for (const char* text : {"{}", R"({"read": {}})", R"({"read": null})", "[]"})
        EXPECT_TRUE(read_text(read_news_state_file, text).is_unreadable()) << text;

    auto lower = kNewsId;
    lower[3] = 'z';
    auto with_i = kNewsId;
    with_i[3] = 'I';
    auto outcome = read_text(read_news_state_file,
                             fmt::format(R"({{"read": ["{0}", "{1}", "{2}", "{0}", 5, "{0}X"]}})", kNewsId, lower, with_i));
    ASSERT_TRUE(outcome.is_loaded());
    EXPECT_EQ(outcome.value()->read, (std::vector<std::string>{kNewsId, kNewsId}));  // duplicates stay
    EXPECT_TRUE(outcome.value()->initialized);
}

// Only a literal false turns the flag off; 0, null or no member at all count as true. A file that
// exists is thus taken as initialized unless it says otherwise, while the default used without any
// file has the flag off.
TEST(NewsStateFile, InitializedIsFalseOnlyWhenSaid) {
    struct Case {
        const char* member;
        bool initialized;
    } cases[] = {{"", true}, {R"(, "initialized": false)", false}, {R"(, "initialized": true)", true},
                 {R"(, "initialized": 0)", true}, {R"(, "initialized": null)", true}};
    for (const auto& c : cases) {
        auto outcome = read_text(read_news_state_file, fmt::format(R"({{"read": []{}}})", c.member));
        ASSERT_TRUE(outcome.is_loaded()) << c.member;
        EXPECT_EQ(outcome.value()->initialized, c.initialized) << c.member;
    }
    EXPECT_EQ(default_news_read_state(), (NewsReadState{{}, false}));
}

// A key of 43 characters is accepted and one of 42 is not. An invalid key, an array or an empty
// object still gives a loaded outcome holding no key, so none of them makes the file count as
// damaged. Text that does not parse does.
TEST(PresenceFile, LoadsOnceItParsesWithTheKeyOnlyWhenValid) {
    const std::string key(43, '_');
    struct Case {
        std::string text;
        std::optional<InstallationKey> key;
    } cases[] = {
        {fmt::format(R"({{"key": "{}"}})", key), key},
        {R"({"key": null})", std::nullopt},
        {fmt::format(R"({{"key": "{}"}})", std::string(42, 'a')), std::nullopt},
        {"[1, 2]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) {
        auto outcome = read_text(read_presence_file, c.text);
        ASSERT_TRUE(outcome.is_loaded()) << c.text;
        EXPECT_EQ(*outcome.value(), c.key) << c.text;
    }
    EXPECT_TRUE(read_text(read_presence_file, "{\"key\":").is_unreadable());
}

// The arguments go into the JSON unescaped, so callers pass text without quotes or backslashes.
// The "extra" member is there to show that unknown members do not spoil a page.
std::string page(std::string_view game_id, std::string_view at, std::string_view body) {
    return fmt::format(R"({{"game_id": "{}", "at": "{}", "body": "{}", "extra": 1}})", game_id, at, body);
}

TEST(ReviewsCacheFile, RequiresPagesAndSkipsBadOnes) {
    for (const char* text : {"{}", R"({"pages": {}})", "[]"})
        EXPECT_TRUE(read_text(read_reviews_cache_file, text).is_unreadable()) << text;

    const std::string at = "2025-01-01T00:00:00Z";
    // Of the seven elements two are kept. The others fail for an uppercase id, a time without its
    // final Z, a body one byte over the limit, a missing body, and not being an object. The body
    // "{}" is an argument and not part of the format string, so fmt copies it as it is.
    auto text = fmt::format(R"({{"pages": [{}, {}, {}, {}, {}, {}, 7]}})", page("ok", at, "{}"),
                            page("Bad", at, "b"), page("late", "2025-01-01T00:00:00", "c"),
                            page("max", at, std::string(kMaxReviewPageBodyBytes, 'x')),
                            page("over", at, std::string(kMaxReviewPageBodyBytes + 1, 'x')),
                            R"({"game_id": "nobody", "at": "2025-01-01T00:00:00Z"})");
    auto outcome = read_text(read_reviews_cache_file, text);
    ASSERT_TRUE(outcome.is_loaded());
    const auto& pages = outcome.value()->pages;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], (CachedReviewPage{"ok", at, "{}"}));
    // A body of exactly the maximum size is kept, so the limit is inclusive.
    EXPECT_EQ(pages[1].game_id, "max");
    EXPECT_EQ(pages[1].body.size(), kMaxReviewPageBodyBytes);
}

TEST(ReviewsCacheFile, LooksAtTheFirst40ElementsOnly) {
    // 45 elements whose 3rd is invalid: 39 pages kept, none of the last five.
    std::string pages;
    // The cut counts elements looked at, not pages kept: indexes 0 to 39 are examined and index 2
    // is dropped, which leaves 39 pages ending in g39. If the limit counted kept pages, g40 would
    // get in and the size would be 40.
    for (int i = 0; i < 45; ++i)
        pages += fmt::format("{}{}", i ? "," : "", page(i == 2 ? "Bad" : fmt::format("g{}", i), "2025-01-01T00:00:00Z", "b"));
    auto outcome = read_text(read_reviews_cache_file, fmt::format(R"({{"pages": [{}]}})", pages));
    ASSERT_TRUE(outcome.is_loaded());
    ASSERT_EQ(outcome.value()->pages.size(), 39u);
    EXPECT_EQ(outcome.value()->pages.back().game_id, "g39");
}

// Three loads share one directory and build on each other: no files, then a damaged main with a
// good copy, then both damaged.
TEST(ReviewsCacheFile, LoadFallsBackToTheCopyThenToNothing) {
    TempDir dir;
    clock::FunctionClock clock([] { return std::uint64_t{42}; });
    auto path = dir / "community-reviews.json";
    EXPECT_TRUE(load_reviews_cache(path, clock).pages.empty());

    write_file(path, "{");
    write_file(dir / "community-reviews.json.bak",
               fmt::format(R"({{"pages": [{}]}})", page("g", "2025-01-01T00:00:00Z", "b")));
    // The damaged main file must stay in place during this load, because the next one relies on
    // finding it there and setting it aside together with the copy.
    EXPECT_EQ(load_reviews_cache(path, clock).pages.size(), 1u);

    write_file(dir / "community-reviews.json.bak", R"({"pages": 1})");
    // Created just before the last load, so the warning found below can come from that load alone.
    log::LogCapture logs;
    EXPECT_TRUE(load_reviews_cache(path, clock).pages.empty());
    EXPECT_TRUE(logs.contains(log::LogLevel::warning, "mis de côté"));
    EXPECT_TRUE(std::filesystem::exists(dir / "community-reviews.json.corrompu-42"));
    EXPECT_TRUE(std::filesystem::exists(dir / "community-reviews.json.bak.corrompu-42"));
}

}  // namespace
}  // namespace korvendil::store
