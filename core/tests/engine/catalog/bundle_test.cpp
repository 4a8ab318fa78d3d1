// The store edition's bundle folder: the index, every proof a shipped game
// must pass, and its registration in the library.
#include "engine/catalog/bundle.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/layout.hpp"
#include "json/json.hpp"
#include "manifest/test_manifest.hpp"
#include "manifest/test_signer.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;
using manifest::testing::manifest_with;
using test::read_file;
using test::write_file;

// It has the right form, 64 hexadecimal digits, but is not computed from the files the tests
// write.
const std::string kDigest(64, 'a');

TEST(CheckRelativePath, AcceptsPlainPathsAndRefusesEveryUnsafeSpelling) {
    // The last two names contain two dots but are ordinary names: only a segment that is exactly
    // ".." leads to the parent folder.
    for (const char* good : {"bin/lanterne", "a", "data/niveau 1.dat", "a/b/c.d", "..a", "a..b"}) {
        EXPECT_TRUE(check_relative_path(good)) << good;
    }
    using namespace std::string_view_literals;
    // Besides absolute paths and empty or dot segments, this refuses what Windows reads
    // differently: backslashes, colons, and segments ending in a dot or a space. The sv suffix on
    // the last entry keeps its NUL; built from a plain pointer, the view would stop there and hold
    // just "a", which is accepted.
    const std::string_view refused[] = {""sv, "/bin/x"sv, "bin/", "a//b", "./a", "a/./b", "a/../b", "..", "a\\b", "c:x",
                                 "a/b.", "a/b ", "a. /b", "a\0b"sv};
    for (std::string_view bad : refused) {
        EXPECT_FALSE(check_relative_path(bad)) << bad;
    }
}

// Builds a bundle folder in which everything agrees: a signed manifest, a program on disk, and an
// index whose file list matches the manifest's totals. Each test then spoils or varies one part,
// so a refusal can be traced to that part.
class BundleTest : public ::testing::Test {
protected:
    BundleTest() {
        // The id must be the one that game() writes as key_id, since the key for checking a
        // signature is found by that id.
        keyring_.trusted_keys.push_back(signer_.trusted_key("korvendil-2026"));
        // The catalogue is there in every test, so the bundle folder exists even when a test
        // writes no index.
        write_file(folder() / "catalog.json", "{\"schema\": 1}");
    }

    fs::path folder() const { return dir_ / "bundle"; }

    // A manifest for `game_id` of 2 files and 30 bytes, and its game folder.
    std::string manifest_for(const std::string& game_id) {
        // The totals are lowered to 2 files and 30 bytes to match files(). These edits depend on
        // the exact text of the test manifest: if a searched text were missing, replace would
        // throw std::out_of_range.
        auto text = manifest_with("\"file_count\":42", "\"file_count\":2");
        text.replace(text.find("104857600"), 9, "30");
        // The quotes are part of the search, which gives 8 + 2 = 10 characters and keeps the match
        // off longer strings such as the program name lanterne.x86_64.
        text.replace(text.find("\"lanterne\""), 10, "\"" + game_id + "\"");
        const fs::path program = folder() / game_id / "bin" / "lanterne.x86_64";
        // The program named by the manifest must exist in the game's folder, so a real one is
        // copied from the system and given execute permission.
        write_file(program, read_file("/bin/true"));
        ::chmod(program.c_str(), 0755);
        return text;
    }

    // The sizes add up to 10 + 20 = 30, the total in the manifest. A first size of 11 gives 31 and
    // breaks the match without making any entry malformed.
    json::JsonValue files(std::uint64_t first_size = 10) const {
        return json::json_array({json::json_array({json::make_json_string("bin/lanterne.x86_64"),
                                                   json::json_uint(first_size), json::make_json_string(kDigest)}),
                                 json::json_array({json::make_json_string("data/a.txt"), json::json_uint(20),
                                                   json::make_json_string(kDigest)})});
    }

    json::JsonValue game(const std::string& game_id) {
        // The text is finished before it is signed, because the signature covers these exact
        // bytes. The call also writes the game's folder, so building the index element puts the
        // program on disk.
        const auto manifest = manifest_for(game_id);
        return json::make_json_object({{"game_id", json::make_json_string(game_id)},
                                       {"manifest", json::make_json_string(manifest)},
                                       {"signature", json::make_json_string(signer_.sign_manifest(manifest))},
                                       {"key_id", json::make_json_string("korvendil-2026")},
                                       {"files", files()}});
    }

    void write_index(json::JsonValue::Array games) const {
        // The generation time matters to the games too: it becomes their installation time when
        // the index is read.
        auto index = json::make_json_object({{"schema", json::json_uint(1)},
                                             {"generated_at", json::make_json_string("2026-05-01T10:00:00Z")},
                                             {"games", json::json_array(std::move(games))}});
        write_file(folder() / "bundle.json", json::to_json_text(index));
    }

    // The value must be an object. A member that exists is replaced where it stands, so it cannot
    // end up listed twice; otherwise a new one is added at the end.
    static void set(json::JsonValue& object, std::string_view key, json::JsonValue value) {
        for (auto& member : *object.as_object()) {
            if (member.key == key) {
                member.value = std::move(value);
                return;
            }
        }
        object.as_object()->push_back({std::string(key), std::move(value)});
    }
    // Removes each member with that key, and changes nothing if there is none.
    static void drop(json::JsonValue& object, std::string_view key) {
        std::erase_if(*object.as_object(), [&](const json::JsonMember& m) { return m.key == key; });
    }

    test::TempDir dir_;
    manifest::testing::TestSigner signer_;
    manifest::Keyring keyring_;
};

TEST_F(BundleTest, AnIndexThatIsMissingOrNotSchemaOneGivesNoGames) {
    // A missing index is normal and refuses nothing. The others exist but are unusable: not an
    // object, another schema number, the number as a string, and text cut short.
    const std::pair<const char*, bool> cases[] = {
        {nullptr, false}, {"[]", true}, {"{\"schema\": 2, \"games\": []}", true},
        {"{\"schema\": \"1\", \"games\": []}", true}, {"{\"schema\": 1", true},
    };
    for (const auto& [text, refused] : cases) {
        SCOPED_TRACE(text ? text : "missing");
        // The file from the previous case has to go first, or the missing case could read it;
        // removing a file that is not there is no error.
        fs::remove(folder() / "bundle.json");
        if (text) write_file(folder() / "bundle.json", text);

        auto bundle = read_bundle_folder(folder(), keyring_);

        EXPECT_TRUE(bundle.games.empty());
        ASSERT_EQ(bundle.rejected.size(), refused ? 1u : 0u);
        if (refused) {
            // No single game is at fault when the index itself cannot be used, so the refusal
            // carries a star instead of an id.
            EXPECT_EQ(bundle.rejected[0].game_id, "*");
            EXPECT_EQ(bundle.rejected[0].reason, "index des jeux du paquet illisible");
        }
        // The catalogue text is returned in every case, so a bad index does not cost the store its
        // catalogue.
        EXPECT_EQ(bundle.catalog_text, "{\"schema\": 1}");
    }
}

TEST_F(BundleTest, EachCheckRefusesWithItsReason) {
    struct Case {
        const char* name;
        // Receives a valid element and damages one thing, in the JSON or on disk, before the index
        // is written.
        std::function<void(json::JsonValue&)> spoil;
        // The id that the refusal reports: the raw text when it is invalid, or a question mark
        // when there is none.
        std::string game_id;
        std::string reason;
    };
    // The malformed entries stand alone in lists of one file, while the manifest counts two. They
    // are still refused for their form, so entries are checked before totals are compared.
    const Case cases[] = {
        {"no game id", [](auto& g) { drop(g, "game_id"); }, "?", "identifiant de jeu invalide"},
        {"bad game id", [](auto& g) { set(g, "game_id", json::make_json_string("Lanterne")); }, "Lanterne",
         "identifiant de jeu invalide"},
        {"no manifest", [](auto& g) { drop(g, "manifest"); }, "jeu-a", "manifeste absent"},
        {"no signature", [](auto& g) { set(g, "signature", json::json_uint(1)); }, "jeu-a", "signature absente"},
        {"no key", [](auto& g) { drop(g, "key_id"); }, "jeu-a", "clé absente"},
        {"unknown key", [](auto& g) { set(g, "key_id", json::make_json_string("autre-cle")); }, "jeu-a",
         "clé de signature inconnue ou révoquée"},
        {"another game's manifest", [this](auto& g) {
             // The other manifest is properly signed with the trusted key, so the signature holds
             // and the mismatch of game ids is left as the reason. Signing it again matters: with
             // the old signature, the case would test something else.
             const auto other = manifest_for("jeu-b");
             set(g, "manifest", json::make_json_string(other));
             set(g, "signature", json::make_json_string(signer_.sign_manifest(other)));
         }, "jeu-a", "le manifeste signé appartient à un autre jeu"},
        {"program missing", [this](auto&) { fs::remove_all(folder() / "jeu-a" / "bin"); }, "jeu-a",
         "l'exécutable du jeu est introuvable"},
        {"no file list", [](auto& g) { drop(g, "files"); }, "jeu-a", "liste des fichiers absente"},
        {"entry of two elements", [](auto& g) {
             set(g, "files", json::json_array({json::json_array({json::make_json_string("a"), json::json_uint(30)})}));
         }, "jeu-a", "entrée de fichier mal formée"},
        {"digest of 63 digits", [](auto& g) {
             set(g, "files", json::json_array({json::json_array({json::make_json_string("a"), json::json_uint(30),
                                                                 json::make_json_string(std::string(63, 'a'))})}));
         }, "jeu-a", "entrée de fichier mal formée"},
        {"digest with a g", [](auto& g) {
             set(g, "files", json::json_array({json::json_array({json::make_json_string("a"), json::json_uint(30),
                                                                 json::make_json_string(std::string(63, 'a') + "g")})}));
         }, "jeu-a", "entrée de fichier mal formée"},
        {"path with a dot segment", [](auto& g) {
             set(g, "files", json::json_array({json::json_array({json::make_json_string("a/./b"), json::json_uint(30),
                                                                 json::make_json_string(kDigest)})}));
         }, "jeu-a", "entrée de fichier mal formée"},
        {"one byte more than the manifest", [this](auto& g) { set(g, "files", files(11)); }, "jeu-a",
         "fichiers du paquet différents du manifeste signé"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Building the element afresh also puts back the program that an earlier case removed. The
        // damage has to come after this and before the index is written.
        auto element = game("jeu-a");
        c.spoil(element);
        write_index({element});

        auto bundle = read_bundle_folder(folder(), keyring_);

        EXPECT_TRUE(bundle.games.empty());
        // One refusal per element: checking stops at the first failure, so the reason shows which
        // check came first.
        ASSERT_EQ(bundle.rejected.size(), 1u);
        EXPECT_EQ(bundle.rejected[0].game_id, c.game_id);
        EXPECT_EQ(bundle.rejected[0].reason, c.reason);
    }
}

TEST_F(BundleTest, AcceptedGamesAreRegisteredAndTheFirstOfTwiceListedWins) {
    auto upper_case_extra = game("jeu-b");
    // Upper-case digests and a fourth element are accepted.
    set(upper_case_extra, "files",
        json::json_array({json::json_array({json::make_json_string("bin/lanterne.x86_64"), json::json_uint(10),
                                            json::make_json_string(std::string(64, 'F')), json::json_null()}),
                          json::json_array({json::make_json_string("data/a.txt"), json::json_uint(20),
                                            json::make_json_string(kDigest)})}));
    // The two entries for jeu-a are both valid, so the second is refused purely as a repeat, and
    // that refusal does not remove the first.
    write_index({game("jeu-a"), upper_case_extra, game("jeu-a")});

    auto bundle = read_bundle_folder(folder(), keyring_);

    ASSERT_EQ(bundle.games.size(), 2u);
    ASSERT_EQ(bundle.rejected.size(), 1u);
    EXPECT_EQ(bundle.rejected[0].game_id, "jeu-a");
    EXPECT_EQ(bundle.rejected[0].reason, "jeu en double dans l'index");
    // The release, revision and size come from the signed manifest, and the installation time from
    // the index's generated_at. The game is used where it lies in the bundle folder, not copied
    // elsewhere.
    const auto& first = bundle.games[0].game;
    EXPECT_EQ(first.game_id, "jeu-a");
    EXPECT_EQ(first.release_id, "01HQ3K5V8W9X2Y4Z6A7B8C9D0E");
    EXPECT_EQ(first.revision, 7u);
    EXPECT_EQ(first.install_dir, folder() / "jeu-a");
    EXPECT_EQ(first.size_bytes, 30u);
    EXPECT_EQ(first.installed_at, "2026-05-01T10:00:00Z");

    // The library keeps a game the index does not list, and the play time of
    // a shipped game it already knew.
    const fs::path config = dir_ / "config";
    store::LibraryFile library;
    store::InstalledGame known;
    // This entry has a play time but no release, so the checks below can tell which fields
    // registration fills in and which it keeps.
    known.game_id = "jeu-a";
    known.last_played_at = "2026-04-01T08:00:00Z";
    library.games.emplace("jeu-a", known);
    store::InstalledGame other;
    other.game_id = "autre";
    library.games.emplace("autre", other);

    register_bundle_games(bundle, config, library);

    // jeu-a is updated in place, jeu-b is added and autre stays, which makes 3.
    EXPECT_EQ(library.games.size(), 3u);
    EXPECT_EQ(library.games.at("jeu-a").last_played_at, "2026-04-01T08:00:00Z");
    EXPECT_EQ(library.games.at("jeu-a").release_id, "01HQ3K5V8W9X2Y4Z6A7B8C9D0E");
    // Reading back through the store's own reader shows that registration saved the library to
    // disk as well as changing it in memory.
    auto written = store::read_library_file(config / "library.json");
    ASSERT_TRUE(written.is_loaded());
    EXPECT_EQ(*written.value(), library);
    auto record = json::parse_json(read_file(install_record_path(config, "jeu-b")));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(json::get_json_str(*record, "release_id"), "01HQ3K5V8W9X2Y4Z6A7B8C9D0E");
    // The install record keeps the file list as the index gave it, with its upper-case digest and
    // its extra fourth element, rather than a normalised form.
    EXPECT_TRUE(json::json_values_equal(*json::get_json_field(*record, "files"),
                                        *json::get_json_field(upper_case_extra, "files")));
}

}  // namespace
}  // namespace korvendil::engine
