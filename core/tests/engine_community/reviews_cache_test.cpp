/*
 * Tests the on-disk cache that lets the first page of a game's reviews be shown without a network.
 * remember_first_page rewrites the file with the newest page last, cached_first_page looks a game
 * up, and get_reviews asks the service first and turns to the cache when the request fails.
 * Clearing the engine's cache removes the same file, so writers and the clearing share the
 * engine's reviews_cache mutex. A request for which no answer is queued ends as a network failure,
 * which is how a test goes offline.
 */
#include "engine_community/reviews_cache.hpp"
#include "engine_community/reviews_page_fetch.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "community_actions_fixture.hpp"
#include "engine/library/storage.hpp"
#include "fsutil/atomic_write.hpp"
#include "ids/validators.hpp"
#include "store/reviews_cache.hpp"

namespace korvendil::engine_community {
namespace {

using namespace community_testing;

// The page as the service would send it; the cache keeps it as text, not as a nested object.
const std::string kPage =
    R"({"reviews":[{"id":1,"body":"Très bon jeu.","published_at":"2026-11-02T18:30:00Z"}],"total":1})";

std::string game(std::size_t n) { return fmt::format("jeu-{}", n); }

// Lists the cached games in file order, oldest first, by reading the file itself. A file that
// cannot be loaded gives an empty list, the same as a cache without pages.
std::vector<std::string> cached_games(ActionHarness& h) {
    auto outcome = store::read_reviews_cache_file(reviews_cache_path(h.engine()));
    std::vector<std::string> games;
    if (outcome.is_loaded()) {
        for (const auto& page : outcome.value()->pages) games.push_back(page.game_id);
    }
    return games;
}

TEST(ReviewsCache, KeepsTheLatestFortyFirstPagesOncePerGame) {
    ActionHarness h;
    // 41 pages are one more than the limit of 40, so game 1 is pushed out and game 2 becomes the
    // oldest.
    for (std::size_t n = 1; n <= 41; ++n) remember_first_page(h.engine(), game(n), kPage);

    auto games = cached_games(h);
    ASSERT_EQ(games.size(), 40u);
    EXPECT_EQ(games.front(), game(2));
    EXPECT_EQ(games.back(), game(41));

    // Remembering a game that is already cached replaces its body and moves it to the end; nobody
    // else is pushed out, so the count stays at 40.
    remember_first_page(h.engine(), game(5), R"({"reviews":[]})");
    games = cached_games(h);
    ASSERT_EQ(games.size(), 40u);
    EXPECT_EQ(std::count(games.begin(), games.end(), game(5)), 1);
    EXPECT_EQ(games.back(), game(5));
    auto page = cached_first_page(h.engine(), game(5));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, R"({"reviews":[]})");
    EXPECT_TRUE(ids::is_valid_utc_timestamp(page->at));
    EXPECT_TRUE(std::filesystem::exists(reviews_cache_path(h.engine()).string() + ".bak"));
}

// Adding a page means reading the file, changing it and writing it back. If two threads overlapped
// there, the later write would lose the other's page. Twelve games stay well under the limit of
// 40, so a missing one can only come from such a loss.
TEST(ReviewsCache, ConcurrentFetchesBothLandInTheFile) {
    ActionHarness h;
    std::vector<std::thread> fetches;
    for (std::size_t n = 0; n < 12; ++n)
        fetches.emplace_back([&, n] { remember_first_page(h.engine(), game(n), kPage); });
    for (auto& fetch : fetches) fetch.join();

    auto games = cached_games(h);
    // The order in the file depends on which thread came first, and binary_search needs a sorted
    // list.
    std::sort(games.begin(), games.end());
    ASSERT_EQ(games.size(), 12u);
    for (std::size_t n = 0; n < 12; ++n) EXPECT_TRUE(std::binary_search(games.begin(), games.end(), game(n))) << n;
}

TEST(ReviewsCache, OfflineTheFirstPageComesFromTheCacheWithItsTime) {
    ActionHarness h;
    // The doubled braces are literal braces for fmt. The page text is encoded as a JSON string
    // before it is inserted, which escapes its quotes.
    auto cache = json::parse_json(fmt::format(
                     R"({{"schema":1,"pages":[{{"game_id":"lumen-drift","at":"2026-12-20T08:15:00Z","body":{}}},)"
                     R"({{"game_id":"broken","at":"2026-12-20T08:15:00Z","body":"pas une page"}}]}})",
                     json::to_json_text(json::make_json_string(kPage))))
                     .value();
    ASSERT_TRUE(fsutil::write_json_atomic(reviews_cache_path(h.engine()), cache));

    // Page 0 counts as page 1 and can come from the cache. Page 2 cannot, since only first pages
    // are kept, and the entry for "broken" exists but its body does not parse as a page.
    auto cached = get_reviews(h.engine(), kPlayed, 0);
    auto second_page = get_reviews(h.engine(), kPlayed, 2);
    auto unreadable = get_reviews(h.engine(), "broken", std::nullopt);
    auto unknown = get_reviews(h.engine(), "autre", 1);

    EXPECT_EQ(text(cached),
              R"({"ok":true,"page":{"reviews":[{"id":1,"nickname":null,"rating":null,"body":"Très bon jeu.",)"
              R"("language":"fr","experience":null,"published_at":"2026-11-02T18:30:00Z","reply":null}],)"
              R"("total":1,"page":1,"pages":1},"cached_at":"2026-12-20T08:15:00Z"})");
    const std::string network = R"({"ok":false,"error":{"code":"network","message":"","fields":{}}})";
    EXPECT_EQ(text(second_page), network);
    EXPECT_EQ(text(unreadable), network);
    EXPECT_EQ(text(unknown), network);
    EXPECT_EQ(h.community_events(), 0u);
}

TEST(ReviewsCache, AfterClearingTheCacheNoCopyAnswersOffline) {
    ActionHarness h;
    remember_first_page(h.engine(), kPlayed, kPage);
    const auto path = reviews_cache_path(h.engine());
    // A single write already leaves a backup beside the file, so clearing has two files to remove.
    ASSERT_TRUE(std::filesystem::exists(path.string() + ".bak"));

    const auto storage = engine::clear_cache(h.engine());
    auto offline = get_reviews(h.engine(), kPlayed, 1);

    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".bak"));
    EXPECT_EQ(json::get_json_uint(storage, "cache_bytes"), 0u) << json::to_json_text(storage);
    EXPECT_EQ(text(offline), R"({"ok":false,"error":{"code":"network","message":"","fields":{}}})");
}

// A fetch that holds the cache file while the cache is cleared has its write
// deleted with the rest: the clearing waits for it, and it cannot come after.
TEST(ReviewsCache, AFetchWritingWhileTheCacheIsClearedWritesBeforeTheClearing) {
    ActionHarness h;
    const auto cache = h.engine().config.cache_dir;
    const auto path = reviews_cache_path(h.engine());
    // This file is the signal for the loop below. It has to exist before the thread starts, or the
    // loop would end at once without the clearing having begun.
    ASSERT_TRUE(fsutil::write_json_atomic(cache / "community.json", json::make_json_object({})));
    // The mutex is taken before the thread starts; otherwise the clearing could finish before the
    // write below and leave the new file behind.
    std::unique_lock fetch(h.engine().reviews_cache);
    std::thread clearing([&] { (void)engine::clear_cache(h.engine()); });
    // The community document goes just before the reviews file.
    while (std::filesystem::exists(cache / "community.json")) std::this_thread::yield();
    auto page = json::make_json_object({{"game_id", json::make_json_string(kPlayed)},
                                        {"at", json::make_json_string("2026-12-20T08:15:00Z")},
                                        {"body", json::make_json_string(kPage)}});
    ASSERT_TRUE(fsutil::write_json_atomic(
        path, json::make_json_object({{"schema", json::json_uint(1)}, {"pages", json::json_array({page})}})));
    // Unlocking has to come before the join: the clearing waits for this mutex, so joining first
    // would block for good.
    fetch.unlock();
    clearing.join();

    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".bak"));
    EXPECT_FALSE(cached_first_page(h.engine(), kPlayed));
}

// Out-of-range pages are clamped instead of refused: a missing page or 0 becomes 1, and 900
// becomes 500.
TEST(ReviewsPageNumber, IsOneToFiveHundred) {
    EXPECT_EQ(reviews_page_number(std::nullopt), 1u);
    EXPECT_EQ(reviews_page_number(0), 1u);
    EXPECT_EQ(reviews_page_number(1), 1u);
    EXPECT_EQ(reviews_page_number(500), 500u);
    EXPECT_EQ(reviews_page_number(900), 500u);
}

TEST(GetReviews, AskForTheNormalisedPageAndCacheOnlyTheFirst) {
    ActionHarness h;
    h.client->push_status(200, kPage);
    h.client->push_status(200, kPage);
    h.client->push_status(200, kPage);

    ASSERT_EQ(reply_code(get_reviews(h.engine(), kPlayed, 900)), "ok");
    ASSERT_EQ(reply_code(get_reviews(h.engine(), kInstalled, 2)), "ok");
    // Two pages were fetched with success, but they were pages 500 and 2, so nothing has been
    // cached yet.
    EXPECT_TRUE(cached_games(h).empty());
    auto fresh = get_reviews(h.engine(), kPlayed, std::nullopt);
    ASSERT_EQ(reply_code(fresh), "ok");

    // cached_at is null for a page fresh from the service; a time there tells the caller that the
    // page is a stored copy.
    EXPECT_TRUE(json::get_json_field(*fresh, "cached_at")->is_null());
    auto calls = h.client->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].url, "https://service.test/api/v1/community/games/lumen-drift/reviews?page=500");
    EXPECT_EQ(calls[1].url, "https://service.test/api/v1/community/games/petit-phare/reviews?page=2");
    EXPECT_EQ(calls[2].url, "https://service.test/api/v1/community/games/lumen-drift/reviews?page=1");
    EXPECT_EQ(cached_games(h), std::vector<std::string>{kPlayed});
    auto bad = get_reviews(h.engine(), "Lumen", 1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrorKind::invalid_path);
}

}  // namespace
}  // namespace korvendil::engine_community
