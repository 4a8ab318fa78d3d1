/*
 * Checks the catalogue's copy on disk: write_catalog_cache stores the body and its tag in two
 * files, and read_catalog_cache returns both or nothing. A copy in the older single-file form is
 * converted by the first read, and bodies that are too long or not UTF-8 are refused. The last
 * test follows the whole path of a restart, from a written copy through the read into
 * apply_catalog on a new engine.
 */
#include "engine/catalog/catalog_cache.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "catalog_document_fixture.hpp"
#include "engine/catalog/catalog_apply.hpp"
#include "engine/catalog/catalog_sync.hpp"
#include "fsutil/atomic_write.hpp"
#include "json/json.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;
using testing::catalog_json;
using testing::GameSpec;

class CatalogCache : public ::testing::Test {
protected:
    fs::path cache() const { return dir_.path() / "cache"; }
    fs::path body_file() const { return cache() / kCatalogCacheFileName; }
    fs::path tag_file() const { return cache() / kCatalogTagFileName; }

    // Gives 0 when stat fails, so a missing file fails a comparison with 0600 instead of passing
    // unseen. The mask drops the file type bits that st_mode also carries.
    static unsigned mode_of(const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777u : 0u;
    }

    // The older form: {etag, body} pretty-printed, with its ".bak" copy.
    void write_wrapped(const std::optional<std::string>& etag, const std::string& body) const {
        const auto copy = json::make_json_object({{"etag", etag ? json::make_json_string(*etag) : json::json_null()},
                                                  {"body", json::make_json_string(body)}});
        const std::string text = fsutil::json_state_text(copy);
        // The same text goes to the file and to its ".bak", so a test can see that the conversion
        // deals with both.
        test::write_file(body_file(), text);
        test::write_file(cache() / "catalog.json.bak", text);
    }

    test::TempDir dir_;
};

TEST_F(CatalogCache, TheBodyIsStoredAsReceivedWithItsTagBeside) {
    // Quotes, back-slashes and non-ASCII text are the bytes a JSON string
    // wrapper would have escaped; the copy keeps them as they came.
    const std::string body = R"({"schema":1,"games":[{"id":"a","title":{"fr":"L'\"ombre\" \\ « été »"}}]})";
    // Both turns write to the same directory. The second has no tag, so the "c-1" left by the
    // first must be gone when the copy is read back.
    for (const std::optional<std::string>& etag : {std::optional<std::string>("\"c-1\""), std::optional<std::string>()}) {
        SCOPED_TRACE(etag.value_or("no tag"));
        ASSERT_TRUE(write_catalog_cache(cache(), etag, body));
        EXPECT_EQ(test::read_file(body_file()), body);
        EXPECT_EQ(mode_of(body_file()), 0600u);
        // Holds in the turn without a tag too: a tag file is written even when there is no tag to
        // keep.
        EXPECT_EQ(mode_of(tag_file()), 0600u);
        EXPECT_FALSE(fs::exists(cache() / "catalog.json.bak"));
        auto read = read_catalog_cache(cache());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->body, body);
        EXPECT_EQ(read->etag, etag);
    }
}

TEST_F(CatalogCache, TheOlderFormIsReadOnceThenRewritten) {
    const std::string body = catalog_json({{.id = "lanterne"}});
    write_wrapped("\"old\"", body);
    auto read = read_catalog_cache(cache());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->body, body);
    EXPECT_EQ(read->etag, "\"old\"");
    // Reading has a side effect: the wrapper has already been replaced by the bare body.
    EXPECT_EQ(test::read_file(body_file()), body);
    EXPECT_FALSE(fs::exists(cache() / "catalog.json.bak"));
    // This read finds the new form, so getting the tag back shows that it was saved in its own
    // file during the conversion.
    auto again = read_catalog_cache(cache());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, body);
    EXPECT_EQ(again->etag, "\"old\"");
}

TEST_F(CatalogCache, RefusedCopies) {
    struct Case {
        const char* name;
        std::string body;  // catalog.json
        std::optional<std::string> tag;  // catalog-etag.json; none: no file
        bool read;
    };
    // Spaces are no JSON document, yet this body is read: the cache checks length and encoding and
    // leaves parsing to apply_catalog. The limit itself is allowed, one byte more is not.
    const std::string at_limit(kCatalogBodyLimit, ' ');
    const Case cases[] = {
        {"a body of the catalogue's limit", at_limit, "{\"etag\":null}", true},
        {"one byte over the limit", at_limit + " ", "{\"etag\":null}", false},
        {"not UTF-8", "{\"schema\":1,\"x\":\"\xff\"}", "{\"etag\":null}", false},
        {"an unusable tag keeps the body", "{}", "{", true},
        {"older form without a body", R"({"etag":"x"})", std::nullopt, false},
        {"older form not JSON", "{", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the tag file of the case before. Its absence is what marks the older form,
        // so a leftover would change what the last two cases test.
        fs::remove_all(cache());
        test::write_file(body_file(), c.body);
        if (c.tag) test::write_file(tag_file(), *c.tag);
        auto read = read_catalog_cache(cache());
        EXPECT_EQ(read.has_value(), c.read);
        if (read) {
            EXPECT_EQ(read->body.size(), c.body.size());
            // Each readable case has a null tag or one that does not parse, and both come back as
            // no tag.
            EXPECT_EQ(read->etag, std::nullopt);
        }
    }
    // With the whole directory missing, the read gives nothing instead of throwing.
    fs::remove_all(cache());
    EXPECT_FALSE(read_catalog_cache(cache()));
}

// Fifty thousand games, most without a release so that the document stays
// under the catalogue's limit, written as a pass writes them and applied by
// a new engine as start-up does.
TEST_F(CatalogCache, FiftyThousandGamesSurviveARestart) {
    std::vector<GameSpec> games;
    games.reserve(50000);
    // One game in ten gets a release: i = 0 gives revision 1, i = 10 gives 2 and i = 49990 gives
    // 5000. The others get 0, which means no release, hence the 5000 releases expected at the end.
    for (std::uint64_t i = 0; i < 50000; ++i)
        games.push_back({.id = fmt::format("jeu-{}", i), .revision = i % 10 == 0 ? i / 10 + 1 : 0});
    const std::string body = catalog_json(games);
    // A longer body would be refused by the read below, so the size is checked first, where the
    // cause of a failure is plain.
    ASSERT_LE(body.size(), kCatalogBodyLimit);
    ASSERT_TRUE(write_catalog_cache(cache(), "\"big\"", body));

    testing::ManualTime time;
    testing::EventRecorder events;
    auto engine = testing::test_engine(dir_.path(), {}, time, events);
    auto cached = read_catalog_cache(cache());
    ASSERT_TRUE(cached);
    ASSERT_TRUE(apply_catalog(*engine, cached->body, cached->etag, kCatalogFromCache));
    auto state = engine->lock();
    EXPECT_EQ(state->catalog_games, 50000u);
    EXPECT_EQ(state->catalog->releases.size(), 5000u);
    EXPECT_EQ(state->catalog_etag, "\"big\"");
}

}  // namespace
}  // namespace korvendil::engine
