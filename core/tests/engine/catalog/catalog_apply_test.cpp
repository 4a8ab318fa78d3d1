/*
 * Feeds small catalogue documents to apply_catalog and checks the marks it leaves in three places:
 * the engine's state, the library file and the per-game files under the cache directory. Tests
 * that need an engine build one with engine_with on the fixture's temporary directory, apply one
 * or more catalogues, then look at the state through engine->lock(). The guard from lock() has to
 * go before the next apply, which is why reads sit in inner blocks or loop bodies. The store
 * edition's test needs no engine: it parses a document against a list of shipped games and reads
 * the result back.
 */
#include "engine/catalog/catalog_apply.hpp"

#include <gtest/gtest.h>

#include "catalog_document_fixture.hpp"
#include "engine/catalog/catalog_sync.hpp"
#include "json/json.hpp"
#include "testing/engine/engine_fixture.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

using json::JsonValue;
using testing::catalog_json;
using testing::GameSpec;
using testing::installed_game;

// Google Test makes a new fixture for each test, so tests share no files. Engines built within one
// test do share dir_, and a file written through one is still there for the next.
class ApplyCatalog : public ::testing::Test {
protected:
    std::shared_ptr<Engine> engine_with(EngineState state) {
        return testing::test_engine(dir_.path(), std::move(state), time_, events_);
    }
    std::filesystem::path library_file() const { return dir_ / "config" / store::kLibraryFileName; }
    std::filesystem::path meta_file(const std::string& id) const { return installed_meta_path(dir_ / "cache", id); }

    // Returns a copy, because the document it is taken from is a temporary that ends with the
    // statement. The field is dereferenced unchecked, so the document must have "games".
    static JsonValue games_of(const Catalog& catalog) {
        return *json::get_json_field(read_catalog_document(catalog), "games");
    }
    // Reads ids from the document, not from Catalog::game_ids. The two can differ: the document
    // also carries installed games that the service no longer lists.
    static std::vector<std::string> listed_ids(const Catalog& catalog) {
        std::vector<std::string> ids;
        // Kept in a named local because as_array() points into it; looping straight over the
        // temporary would leave that pointer dangling.
        const JsonValue games = games_of(catalog);
        for (const auto& game : *games.as_array()) ids.emplace_back(*json::get_json_str(game, "id"));
        return ids;
    }

    test::TempDir dir_;
    testing::ManualTime time_;
    testing::EventRecorder events_;
};

// A reader may keep the catalogue past the lock: a new one replaces it whole,
// and the one replaced lives on with its last holder, who frees it.
TEST_F(ApplyCatalog, ACatalogueHandedOutStaysWholeWhenReplaced) {
    auto engine = engine_with({});
    ASSERT_TRUE(apply_catalog(*engine, catalog_json({{.id = "lanterne"}}), "\"c-1\"", kCatalogFromServer));
    // The lock guard is a temporary, released at the end of this statement. From here on only the
    // shared pointer keeps this catalogue alive.
    const std::shared_ptr<const Catalog> held = engine->lock()->catalog;
    ASSERT_TRUE(apply_catalog(*engine, catalog_json({{.id = "brume"}, {.id = "ombre"}}), "\"c-2\"",
                              kCatalogFromServer));
    // Both the id table and the document are read after the replacement, so neither may depend on
    // anything the new catalogue overwrote.
    EXPECT_EQ(held->game_ids, (std::vector<std::string>{"lanterne"}));
    EXPECT_EQ(listed_ids(*held), (std::vector<std::string>{"lanterne"}));
    // A count of 1 means the engine let go of its own reference, leaving the test as the last
    // holder.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(engine->lock()->catalog->game_ids, (std::vector<std::string>{"brume", "ombre"}));
}

TEST_F(ApplyCatalog, ReplacesTheCatalogueFieldsAndKeepsThemOnARefusal) {
    auto engine = engine_with({});
    ASSERT_TRUE(apply_catalog(*engine, catalog_json({{.id = "lanterne"}, {.id = "brume"}}), "\"c-1\"",
                              kCatalogFromServer));
    {
        auto state = engine->lock();
        ASSERT_TRUE(state->catalog);
        EXPECT_EQ(state->catalog->game_ids, (std::vector<std::string>{"lanterne", "brume"}));
        EXPECT_EQ(state->catalog_etag, "\"c-1\"");
        EXPECT_EQ(state->catalog_source, "server");
        EXPECT_EQ(state->catalog_generated_at, "2026-12-01T10:00:00Z");
        EXPECT_EQ(state->catalog_games, 2u);
    }
    // Three ways to be refused: another schema number, JSON cut short, and an array at the top
    // level. Each comes with a new tag and the cache as its source, so a refusal that had already
    // changed either field would show below.
    for (const char* refused : {R"({"schema":2,"games":[]})", "{\"schema\":1", R"([1])"}) {
        EXPECT_FALSE(apply_catalog(*engine, refused, "\"c-2\"", kCatalogFromCache)) << refused;
        // Lives for one turn of the loop, so the lock is free again when the next document is
        // applied.
        auto state = engine->lock();
        EXPECT_EQ(state->catalog->game_ids.size(), 2u) << refused;
        EXPECT_EQ(state->catalog_etag, "\"c-1\"") << refused;
        EXPECT_EQ(state->catalog_source, "server") << refused;
    }
    // An empty generation time is none; a document without a tag clears the old one.
    ASSERT_TRUE(apply_catalog(*engine, catalog_json({}, ""), std::nullopt, kCatalogFromCache));
    auto state = engine->lock();
    EXPECT_FALSE(state->catalog_generated_at);
    EXPECT_FALSE(state->catalog_etag);
    // An empty list of games is a valid catalogue, not a refusal: the count goes from 2 to 0.
    EXPECT_EQ(state->catalog_games, 0u);
}

TEST_F(ApplyCatalog, MergesRevokedRevisionsIntoTheLibraryRecords) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint64_t>> record;  // none: the game has no record yet
        std::vector<std::uint64_t> listed;
        std::vector<std::uint64_t> merged;
        // Whether the apply must write the library file to disk.
        bool rewritten;
    } cases[] = {
        {"no record, nothing revoked", std::nullopt, {}, {}, false},
        {"already held", std::vector<std::uint64_t>{3, 7}, {7}, {3, 7}, false},
        {"appended in the listed order", std::vector<std::uint64_t>{7}, {9, 2}, {7, 2, 9}, true},
        {"fresh record", std::nullopt, {4}, {4}, true},
    };
    for (const auto& c : cases) {
        // With the file gone before each case, its presence afterwards can only come from this
        // apply.
        std::filesystem::remove(library_file());
        EngineState state;
        state.library.games.emplace("lanterne", installed_game("lanterne", 1));
        // Assigned only when the case has a record, since operator[] would create one and spoil
        // the "no record" cases.
        if (c.record) state.library.security["lanterne"].revoked = *c.record;
        auto engine = engine_with(std::move(state));
        ASSERT_TRUE(apply_catalog(*engine, catalog_json({{.id = "lanterne", .revision = 12, .revoked = c.listed}}),
                                  std::nullopt, kCatalogFromServer))
            << c.name;
        auto locked = engine->lock();
        // A record exists afterwards in every case, even with nothing revoked. The first case
        // shows that such an empty record is not by itself a reason to write the file.
        ASSERT_TRUE(locked->library.security.contains("lanterne")) << c.name;
        // Vectors compare element by element, so order counts: with 7 held and 9, 2 listed, the
        // result must be exactly 7, 2, 9. When 7 is listed and 3, 7 are held, nothing is added
        // twice.
        EXPECT_EQ(locked->library.security.at("lanterne").revoked, c.merged) << c.name;
        EXPECT_EQ(std::filesystem::exists(library_file()), c.rewritten) << c.name;
        if (c.rewritten) {
            // Reads the file back from disk, to show that the merged list was saved and not just
            // kept in memory.
            auto written = store::read_library_file(library_file());
            ASSERT_TRUE(written.value()) << c.name;
            EXPECT_EQ(written.value()->security.at("lanterne").revoked, c.merged) << c.name;
        }
    }
}

// The records the library holds fall between, before and after the listed
// games: each listed game gets its own revisions, the others stay as they were.
TEST_F(ApplyCatalog, MergesEveryListedGameAmongTheLibraryRecords) {
    // No game is installed here, so the merge is seen to depend on the listed games and the
    // security records alone.
    EngineState state;
    state.library.security["b"].revoked = {1};
    state.library.security["d"].revoked = {2};
    state.library.security["zz"].revoked = {3};
    auto engine = engine_with(std::move(state));
    // The document lists e, a, d, c, which is not id order, so the merge cannot count on sorted
    // input.
    ASSERT_TRUE(apply_catalog(*engine,
                              catalog_json({{.id = "e", .revoked = {5}}, {.id = "a", .revoked = {6}},
                                            {.id = "d", .revoked = {7}}, {.id = "c"}}),
                              std::nullopt, kCatalogFromServer));
    auto locked = engine->lock();
    // Copied into a vector of pairs so that one comparison covers the ids, their order, each list
    // of revisions and the absence of extra records.
    std::vector<std::pair<std::string, std::vector<std::uint64_t>>> records;
    for (const auto& [id, record] : locked->library.security) records.emplace_back(id, record.revoked);
    using Records = decltype(records);
    // "d" held 2 and gains 7, giving 2, 7. "c" is listed with nothing revoked and still gets an
    // empty record, while "b" and "zz" are not listed and keep 1 and 3.
    EXPECT_EQ(records, (Records{{"a", {6}}, {"b", {1}}, {"c", {}}, {"d", {2, 7}}, {"e", {5}}, {"zz", {3}}}));
}

TEST_F(ApplyCatalog, InstalledGamesKeepTheirEntryAfterTheServiceDropsThem) {
    EngineState state;
    // Each id takes its own path: "lanterne" is listed both times, "ancien" is dropped with a good
    // file, "abime" is dropped with a damaged one, and "perdu" is not listed in any catalogue
    // here.
    for (const char* id : {"ancien", "lanterne", "perdu", "abime"}) state.library.games.emplace(id, installed_game(id, 1));
    auto engine = engine_with(std::move(state));

    // Every installed game listed once: each gets its entry written.
    ASSERT_TRUE(apply_catalog(*engine,
                              catalog_json({{.id = "lanterne", .categories = {3}},
                                            {.id = "ancien", .revision = 2, .categories = {1, 2}},
                                            {.id = "abime"}}),
                              std::nullopt, kCatalogFromServer));
    // Declared outside the block and filled with a copy, because the catalogue that the text comes
    // from is replaced by the next apply.
    std::string ancien_entry;
    {
        auto locked = engine->lock();
        const Catalog& catalog = *locked->catalog;
        // The index is the game's place in the document: 0 is "lanterne" and 1 is "ancien". The
        // file must hold the same bytes as the entry in the document.
        EXPECT_EQ(test::read_file(meta_file("lanterne")), catalog_game_text(catalog, 0));
        ancien_entry = std::string(catalog_game_text(catalog, 1));
        EXPECT_EQ(test::read_file(meta_file("ancien")), ancien_entry);
        auto entry = json::parse_json(ancien_entry);
        ASSERT_TRUE(entry);
        EXPECT_EQ(json::get_json_str(*entry, "id"), "ancien");
    }
    // Being installed is not enough to get a file; the game has to be listed once.
    EXPECT_FALSE(std::filesystem::exists(meta_file("perdu")));
    // Replaces the good file written above with an object that stops after its first comma, so it
    // no longer parses.
    test::write_file(meta_file("abime"), "{\"id\":\"abime\",");

    // The next catalogue lists only "lanterne": "ancien" comes back from its
    // file without release or categories, "perdu" has no file, and the
    // damaged file of "abime" is skipped.
    ASSERT_TRUE(apply_catalog(*engine, catalog_json({{.id = "lanterne"}}), std::nullopt, kCatalogFromServer));
    {
        auto locked = engine->lock();
        const Catalog& catalog = *locked->catalog;
        // The document gains "ancien" behind the listed games, while game_ids and catalog_games
        // count only what the service sent. Code that needs the service's own list must not take
        // it from the document.
        EXPECT_EQ(listed_ids(catalog), (std::vector<std::string>{"lanterne", "ancien"}));
        EXPECT_EQ(catalog.game_ids, std::vector<std::string>{"lanterne"});
        EXPECT_EQ(locked->catalog_games, 1u);
        EXPECT_FALSE(catalog.releases.contains("ancien"));
        const JsonValue games = games_of(catalog);
        // Index 1 because an entry brought back from its file comes after the listed ones.
        const JsonValue ancien = (*games.as_array())[1];
        // The key is present with a null value, so a reader finds the field even for a game with
        // nothing to download.
        EXPECT_TRUE(json::get_json_field(ancien, "release")->is_null());
        // The first catalogue gave "ancien" the categories 1 and 2; none of them survives the
        // return from the file.
        EXPECT_EQ(json::to_json_text(*json::get_json_field(ancien, "categories")), "[]");
        EXPECT_EQ(json::to_json_text(*json::get_json_field(ancien, "title")), R"({"en":null,"fr":"Jeu ancien"})");
        EXPECT_EQ(catalog_game_text(catalog, 1), json::to_json_text(ancien)) << "the entry written as the page reads it";
        // The page still shows every installed game.
        EXPECT_EQ(displayed_game_ids(*locked), (std::vector<std::string>{"lanterne", "abime", "ancien", "perdu"}));
    }
    // The file itself is left as it was, and a catalogue listing "abime" again rewrites its file.
    EXPECT_EQ(test::read_file(meta_file("ancien")), ancien_entry);
    // "abime" is installed and listed again, so its entry is written over the damaged text without
    // that text having to be readable.
    ASSERT_TRUE(apply_catalog(*engine, catalog_json({{.id = "abime"}}), std::nullopt, kCatalogFromServer));
    auto rewritten = json::parse_json(test::read_file(meta_file("abime")));
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(json::get_json_str(*rewritten, "id"), "abime");
}

TEST_F(ApplyCatalog, StoreEditionShowsTheShippedVersions) {
    // The catalogue below offers "lanterne" at revision 4 against 3 shipped, "brume" at 2 in both,
    // and "exil", which is not shipped.
    std::vector<BundleGame> shipped{{installed_game("lanterne", 3), {}, {}}, {installed_game("brume", 2), {}, {}}};
    auto parsed = parse_catalog(
        catalog_json({{.id = "lanterne", .revision = 4, .categories = {1}},
                      {.id = "brume", .revision = 2, .categories = {2}},
                      {.id = "exil", .revision = 3, .categories = {1}}},
                     "2026-12-01T10:00:00Z",
                     R"("featured_game_id":"exil","categories":[)"
                     R"({"id":1,"slug":"a","name":{"fr":"A"}},{"id":2,"slug":"b","name":{"fr":"B"}},)"
                     R"({"id":9,"slug":"c","name":{"fr":"C"}}],)"),
        catalog_url_check(testing::test_config(dir_.path())), kvasset_url, bundle_fit(shipped));
    ASSERT_TRUE(parsed);
    // The effect of bundle_fit is read from the document, which is where the shipped versions
    // replace the listed ones.
    const JsonValue document = read_catalog_document(*parsed);

    const auto& games = *json::get_json_field(document, "games")->as_array();
    auto release_of = [&](std::size_t i) { return json::to_json_text(*json::get_json_field(games[i], "release")); };
    // Another revision than the shipped one: the shipped version, size 0, no date, no notes.
    EXPECT_EQ(release_of(0), R"({"id":"01KVREV0000000000000000003","notes":null,"published_at":"","revision":3,)"
                             R"("size":0,"unpacked_size":4096,"version":"1.3.0"})");
    // The shipped revision itself keeps the catalogue's date and notes.
    EXPECT_EQ(release_of(1), R"({"id":"01KVREV0000000000000000002","notes":{"en":null,"fr":"Notes 2"},)"
                             R"("published_at":"2026-11-03T08:00:00Z","revision":2,"size":0,"unpacked_size":4096,"version":"1.2.0"})");
    // A listed game that is not shipped stays in the document but offers no release, although the
    // catalogue has revision 3 for it.
    EXPECT_EQ(release_of(2), "null");
    // Category 9 is used by none of the listed games and is left out. A missing English name
    // becomes null and a missing position 0.
    EXPECT_EQ(json::to_json_text(*json::get_json_field(document, "categories")),
              R"([{"id":1,"name":{"en":null,"fr":"A"},"position":0,"slug":"a"},)"
              R"({"id":2,"name":{"en":null,"fr":"B"},"position":0,"slug":"b"}])");
    // The featured game is "exil", which is not shipped, so the document features none.
    EXPECT_TRUE(json::get_json_field(document, "featured_game_id")->is_null());
    // The engine's tables stay as parsed.
    EXPECT_EQ(parsed->releases.at("lanterne").revision, 4u);
    EXPECT_TRUE(is_shipped_game(shipped, "brume"));
    EXPECT_FALSE(is_shipped_game(shipped, "exil"));
}

}  // namespace
}  // namespace korvendil::engine
