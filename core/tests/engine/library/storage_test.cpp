/*
 * Checks the storage figures and the clearing of the cache against files of known length.
 * storage_info measures folders on disk under the library root in force, and clear_cache deletes
 * cached files, forgets the matching tags in the engine state and returns the same kind of
 * figures. The tests therefore write files, set state under the engine lock, call one of the two
 * and compare exact byte counts.
 */
#include "engine/library/storage.hpp"

#include <gtest/gtest.h>

#include "engine/layout.hpp"
#include "fsutil/volume.hpp"
#include "library_fixture.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;
using korvendil::testing::write_file;
using testing::LibraryEngine;

// Dereferences unchecked, so the key must be present and hold an unsigned number.
std::uint64_t figure(const json::JsonValue& storage, std::string_view key) { return *json::get_json_uint(storage, key); }

TEST(StorageInfo, MeasuresGamesDownloadsAndCacheUnderTheLibraryRoot) {
    LibraryEngine setup;
    auto engine = setup.make(EngineState{});
    const auto root = setup.dir / "jeux" / "KORVENDIL";
    // Set directly in the state, without a library move, so the root is known to the engine but
    // does not exist on disk yet.
    engine->lock()->settings.library_dir = setup.dir / "jeux";

    auto storage = storage_info(*engine);
    EXPECT_EQ(json::get_json_str(storage, "library_dir"), root.string());
    EXPECT_EQ(figure(storage, "games_bytes"), 0u) << "the root does not exist yet";
    EXPECT_EQ(figure(storage, "downloads_bytes"), 0u);
    EXPECT_GT(figure(storage, "free_bytes"), 0u) << "the nearest existing parent's volume";

    write_file(root / "Games/brume/jeu.bin", std::string(4000, 'j'));
    write_file(root / "Games/.staging/brume-1/x", std::string(100, 's'));
    fs::create_symlink("/bin/true", root / "Games/brume/lien");
    write_file(root / "Downloads/01HQ3K5V8W9X2Y4Z6A7B8C9D0E.zip.part", std::string(700, 'd'));
    write_file(setup.config().cache_dir / "images/a.img", std::string(30, 'i'));
    write_file(setup.config().cache_dir / "catalog.json", "{}");
    storage = storage_info(*engine);
    // 4000 bytes of the game plus 100 in .staging: unfinished installs count as games, and the
    // link to /bin/true adds nothing.
    EXPECT_EQ(figure(storage, "games_bytes"), 4100u);
    EXPECT_EQ(figure(storage, "downloads_bytes"), 700u);
    // 30 bytes of image plus the 2 bytes of "{}" in catalog.json.
    EXPECT_EQ(figure(storage, "cache_bytes"), 32u);
    const char* keys[] = {"library_dir", "free_bytes", "games_bytes", "downloads_bytes", "cache_bytes"};
    const auto& members = *storage.as_object();
    // The size check comes first because the loop indexes keys by the number of members. The order
    // of the members is fixed as well as their names.
    ASSERT_EQ(members.size(), 5u);
    for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(members[i].key, keys[i]);
}

// The data folder is used as it is, without the KORVENDIL folder that a chosen folder receives.
TEST(StorageInfo, WithoutALibraryFolderTheDataFolderIsTheRoot) {
    LibraryEngine setup;
    auto engine = setup.make(EngineState{});
    EXPECT_EQ(json::get_json_str(storage_info(*engine), "library_dir"), setup.config().data_dir.string());
}

TEST(ClearCache, EmptiesImagesAndDocumentsAndForgetsEntityTags) {
    LibraryEngine setup;
    auto engine = setup.make(EngineState{});
    const auto cache = setup.config().cache_dir;
    const char* documents[] = {"catalog.json", "news.json", "community.json", "community-reviews.json"};
    // Every file holds 5 bytes, so the figure after clearing tells how many are left. autre.txt is
    // neither an image nor a known document and must survive.
    for (auto name : {"images/a.img", "images/sous/b.img", "autre.txt"}) write_file(cache / name, "12345");
    // Each document with the copy its atomic write keeps, which its reader falls back on.
    for (auto name : documents) {
        write_file(cache / name, "12345");
        write_file(cache / (std::string(name) + ".bak"), "12345");
    }
    {
        auto state = engine->lock();
        state->catalog_etag = "\"c1\"";
        state->news = NewsFeed{};
        state->news->etag = "\"n1\"";
        state->community_document = CommunityDocument{};
        state->community_document->etag = "\"k1\"";
        state->creators["atelier"] = CreatorCacheEntry{};
    }

    const auto storage = clear_cache(*engine);
    EXPECT_TRUE(fs::is_directory(cache / "images"));
    // The folder itself is kept or made again, while the nested folder inside it goes with its
    // files.
    EXPECT_TRUE(fs::is_empty(cache / "images"));
    for (auto name : documents) {
        EXPECT_FALSE(fs::exists(cache / name)) << name;
        EXPECT_FALSE(fs::exists(cache / (std::string(name) + ".bak"))) << name;
    }
    EXPECT_TRUE(fs::exists(cache / "autre.txt"));
    // The returned figures are measured after the deletion: only the 5 bytes of autre.txt remain.
    EXPECT_EQ(figure(storage, "cache_bytes"), 5u);
    auto state = engine->lock();
    EXPECT_FALSE(state->catalog_etag);
    // The news and the community document stay usable in memory and lose only their tags. Without
    // a tag the next request is unconditional, so the server sends the full content again instead
    // of answering that nothing changed. The creators are dropped altogether.
    ASSERT_TRUE(state->news);
    EXPECT_FALSE(state->news->etag);
    ASSERT_TRUE(state->community_document);
    EXPECT_FALSE(state->community_document->etag);
    EXPECT_TRUE(state->creators.empty());
    EXPECT_TRUE(engine->catalog_wake.is_set()) << "the catalogue thread syncs at once";
}

// Having nothing to delete is not an error, and the images folder is created even then.
TEST(ClearCache, SucceedsWithNoCacheFolderAtAll) {
    LibraryEngine setup;
    auto engine = setup.make(EngineState{});
    const auto storage = clear_cache(*engine);
    EXPECT_TRUE(fs::is_directory(setup.config().cache_dir / "images"));
    EXPECT_EQ(figure(storage, "cache_bytes"), 0u);
}

}  // namespace
}  // namespace korvendil::engine
