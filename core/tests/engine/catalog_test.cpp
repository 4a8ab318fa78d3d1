/*
 * Checks how a catalogue body from the server becomes a Catalog: one normalised JSON text for the
 * page, plus separate tables of releases, revoked revisions, trailers and images that the page's
 * text leaves out. Most tests change one member of a valid game, parse the result and read the
 * member back from the document. Faults have three outcomes: the whole body is refused, one game
 * is dropped, or one member takes its default. Smaller tests cover the address, slug and localized
 * text checks that parsing relies on, and a generated catalogue covers size.
 */
#include "engine/catalog.hpp"

#include <cctype>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fsutil/sha256.hpp"
#include "json/json.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

using json::JsonValue;
using korvendil::testing::read_file;

// Has no slash at its end, because url_under_origin expects the slash to follow the origin in the
// address.
constexpr const char* kOrigin = "https://service.test";
constexpr const char* kReleaseId = "01HZX3V8Q2K7M9N4P6R8S0T2VW";

// Parses with the rule that release and image addresses must lie under kOrigin. An address
// elsewhere is refused, which is why many cases below differ only in their host.
std::optional<Catalog> parse(std::string_view body) {
    return parse_catalog(body, [](std::string_view url) { return url_under_origin(kOrigin, url); }, kvasset_url);
}

std::string data_file(std::string_view name) { return read_file(std::filesystem::path(KV_TEST_DATA) / "data" / name); }

// The document as the page reads it: values, every object's members in key order.
JsonValue document_of(const Catalog& catalog) { return read_catalog_document(catalog); }

// A wrong number of games is recorded as a failure without stopping the test. With no game the
// result is JSON null, so member_text then gives "<missing>" instead of reading past an empty
// array.
JsonValue only_game(const Catalog& catalog) {
    JsonValue document = document_of(catalog);
    const JsonValue* games = json::get_json_field(document, "games");
    EXPECT_TRUE(games && games->as_array() && games->as_array()->size() == 1);
    if (!games || !games->as_array() || games->as_array()->empty()) return json::json_null();
    return games->as_array()->front();
}

// A JSON text with every object's members in key order, as the document writes them.
std::string key_ordered(std::string_view text) {
    auto value = json::parse_json(text);
    // Text that does not parse comes back unchanged, so the caller's comparison fails and shows
    // it.
    if (!value) return std::string(text);
    json::sort_json_members(*value);
    return json::to_json_text(*value);
}

// "<missing>" keeps an absent member apart from one whose value is null, which gives "null".
std::string member_text(const JsonValue& object, std::string_view key) {
    const JsonValue* value = json::get_json_field(object, key);
    return value ? json::to_json_text(*value) : "<missing>";
}

TEST(ParseCatalog, NormalisesEveryMemberInItsOrder) {
    auto catalog = parse(data_file("catalog_full.json"));
    ASSERT_TRUE(catalog);
    std::string expected = data_file("catalog_full.normalised.json");
    expected.pop_back();  // the file's final line feed
    // The golden file keeps its members in a readable order, so it is sorted before the comparison
    // with the document.
    EXPECT_EQ(*catalog->document.text, key_ordered(expected));

    EXPECT_EQ(catalog->game_ids, (std::vector<std::string>{"etoile-filante", "minimal"}));
    // Only one of the two listed games has a release for this host, and the other is simply absent
    // from the table.
    ASSERT_EQ(catalog->releases.size(), 1u);
    EXPECT_EQ(catalog->releases.at("etoile-filante"),
              (CatalogRelease{"etoile-filante", kReleaseId, "1.2.0", 3, 1000, 2000, "https://service.test/dl/e.zip",
                              "MANIFEST", "SIGNATURE", "kv-1"}));
    EXPECT_EQ(catalog->revoked.at("etoile-filante"), (std::vector<std::uint64_t>{3, 5}));
    // A listed game without revoked revisions still has an entry, an empty one; at() would throw
    // if it were missing.
    EXPECT_EQ(catalog->revoked.at("minimal"), std::vector<std::uint64_t>{});
    EXPECT_EQ(catalog->trailers, (std::unordered_map<std::string, std::string>{
                                     {"etoile-filante", "https://video.example/t.mp4"}}));
    // Seven accepted addresses, the full image of the dropped screenshot included.
    EXPECT_EQ(catalog->images.size(), 7u);
    // The name is the SHA-256 of the source address in hex, which is how the page asks for an
    // image without knowing where it comes from.
    ASSERT_TRUE(find_catalog_image(*catalog, "cdf27e320b1d89ea041a5698ab4a4c90b854fbda32cc4153c60fc491843f3ea2"));
    EXPECT_EQ(*find_catalog_image(*catalog, "cdf27e320b1d89ea041a5698ab4a4c90b854fbda32cc4153c60fc491843f3ea2"),
              "https://service.test/img/s2-f.png");
}

// The document is written once, as the page reads it (every object's members
// in key order), and each game's object is found in it where its span says.
TEST(ParseCatalog, WritesTheDocumentOnceAndFindsEachGameInIt) {
    auto catalog = parse(data_file("catalog_full.json"));
    ASSERT_TRUE(catalog && catalog->document.text);
    const std::string& text = *catalog->document.text;
    // Sorting an already sorted text changes nothing, so equality here proves the key order at
    // every depth.
    EXPECT_EQ(text, key_ordered(text));
    const JsonValue document = document_of(*catalog);
    const auto& games = *json::get_json_field(document, "games")->as_array();
    ASSERT_EQ(catalog_game_count(*catalog), catalog->game_ids.size());
    ASSERT_EQ(games.size(), catalog->game_ids.size());
    for (std::size_t i = 0; i < games.size(); ++i) {
        // Game i's text is cut out of the document by its span. A span that is off by one
        // character would no longer equal the game written again from its parsed value.
        EXPECT_EQ(catalog_game_text(*catalog, i), json::to_json_text(games[i])) << i;
        EXPECT_EQ(json::get_json_str(games[i], "id"), catalog->game_ids[i]);
    }
    EXPECT_EQ(catalog->generated_at, *json::get_json_str(document, "generated_at"));
    EXPECT_EQ(json::to_json_text(catalog_document_value(*catalog)), text);
    // Compares two pointers, not two texts: the verbatim value must share the string the catalogue
    // holds, so that passing a large document on makes no copy of it.
    EXPECT_EQ(catalog_document_value(*catalog).as_verbatim()->owner, catalog->document.text);
}

// What the engine changes is written with the rest: each game as it is read,
// the members around the games, and the games added after the listed ones.
TEST(ParseCatalog, TheShapingIsWrittenWithTheDocument) {
    std::vector<std::string> seen;
    CatalogShaping shaping;
    // The position is taken after the id is recorded, so "un" gets 1 and "deux" gets 2. This shows
    // that the hook runs once for each listed game, in list order. The cast is needed because the
    // lookup returns a const pointer, though the game itself may be changed.
    shaping.game = [&](JsonValue& game) {
        seen.emplace_back(*json::get_json_str(game, "id"));
        *const_cast<JsonValue*>(json::get_json_field(game, "position")) = json::json_uint(seen.size());
    };
    // Replaces the default of 30 that the body, having no such member, would otherwise get.
    shaping.members = [](JsonValue::Object& members) {
        for (auto& member : members)
            if (member.key == "new_badge_days") member.value = json::json_uint(3);
    };
    // Runs when the listed games are already known, so that a caller can add only what the list
    // lacks.
    shaping.added_games = [](const Catalog& listed) {
        EXPECT_EQ(listed.game_ids, (std::vector<std::string>{"un", "deux"}));
        return JsonValue::Array{*json::parse_json(R"({"id":"ajout","titre":{"fr":"A","en":null}})")};
    };
    // The address check accepts everything here, since the shaping is the subject and the games
    // carry no address.
    auto catalog = parse_catalog(R"({"schema": 1, "games": [{"id": "un", "title": {"fr": "Un"}},
                                                             {"id": "deux", "title": {"fr": "Deux"}}]})",
                                 [](std::string_view) { return true; }, kvasset_url, shaping);
    ASSERT_TRUE(catalog);
    EXPECT_EQ(seen, (std::vector<std::string>{"un", "deux"}));
    // Added games stay out of game_ids, which holds only what the server listed, while
    // catalog_game_count includes them: two ids but three games. An index from the count must
    // therefore not be used on game_ids. The added game does not go through the game hook either,
    // as `seen` shows.
    EXPECT_EQ(catalog->game_ids, (std::vector<std::string>{"un", "deux"}));
    ASSERT_EQ(catalog_game_count(*catalog), 3u);
    EXPECT_EQ(member_text(*json::parse_json(catalog_game_text(*catalog, 1)), "position"), "2");
    // The added title was given with "fr" first and comes out with "en" first, so added games are
    // key ordered like the rest.
    EXPECT_EQ(catalog_game_text(*catalog, 2), R"({"id":"ajout","titre":{"en":null,"fr":"A"}})");
    EXPECT_EQ(member_text(document_of(*catalog), "new_badge_days"), "3");
    EXPECT_EQ(*catalog->document.text, key_ordered(*catalog->document.text));
}

TEST(ParseCatalog, SecretsOfTheReleaseNeverReachTheDocument) {
    auto catalog = parse(data_file("catalog_full.json"));
    ASSERT_TRUE(catalog);
    const std::string& document = *catalog->document.text;
    // The needles mix member names, values and pieces of addresses, so a secret is caught even if
    // it is copied under another name. Image addresses count too, since the page gets kvasset
    // names in their place.
    for (std::string_view secret : {"download_url", "MANIFEST", "SIGNATURE", "key_id", "/dl/", "video.example",
                                    "service.test/img"})
        EXPECT_EQ(document.find(secret), std::string::npos) << secret;
}

TEST(ParseCatalog, SchemaOneAloneGivesAnEmptyCatalogue) {
    auto catalog = parse(R"({"schema": 1})");
    ASSERT_TRUE(catalog);
    // The members are all written even when the body has none of them, so the page can read each
    // one without checking that it exists.
    EXPECT_EQ(*catalog->document.text,
              R"({"categories":[],"featured_game_id":null,"games":[],"generated_at":"","launcher":{"latest_version":null},)"
              R"("new_badge_days":30,"schema":1})");
    EXPECT_TRUE(catalog->game_ids.empty());
}

TEST(ParseCatalog, RefusesOnlyBadJsonOrSchema) {
    // The schema must be the integer 1: 1.0 and "1" are refused as well. Malformed JSON includes a
    // trailing comma, a repeated key and a byte that is not UTF-8. That last body is an ordinary
    // literal, because a raw string would keep the \xff escape as four characters.
    for (std::string_view body : {R"({"schema": 2})", R"({"schema": 1.0})", R"({"schema": "1"})", R"({"schema": -1})",
                                  R"({"games": []})", R"([{"schema": 1}])", R"({"schema": 1,})", "",
                                  R"({"schema": 1, "schema": 1})", "{\"schema\": 1, \"x\": \"\xff\"}"})
        EXPECT_FALSE(parse(body)) << body;
}

// The games may come before the schema, the categories or the featured id that they are judged
// with, and the result must not depend on that order.
TEST(ParseCatalog, ReadsTheGamesWhereverTheirListStandsAndRefusesAFaultAfterIt) {
    const std::string game = R"({"id": "present", "title": {"fr": "P"}, "poster": {"small": {"url":)"
                             R"( "https://service.test/s.png"}, "large": {"url": "https://service.test/l.png"}}})";
    const std::string rest =
        R"("categories": [{"id": 1, "slug": "a", "name": {"fr": "A"}}], "featured_game_id": "present")";
    auto first = parse(R"({"schema": 1, )" + rest + R"(, "games": [)" + game + "]}");
    auto last = parse(R"({"games": [)" + game + "], " + rest + R"(, "schema": 1})");
    ASSERT_TRUE(first && last);
    EXPECT_EQ(*last->document.text, *first->document.text);
    EXPECT_EQ(member_text(document_of(*last), "featured_game_id"), R"("present")");
    EXPECT_EQ(last->game_ids, first->game_ids);
    EXPECT_EQ(last->images, first->images);
    EXPECT_EQ(last->images.size(), 2u);

    // In each body a complete, valid game comes before the fault: a wrong schema, text after the
    // document, a second list, a trailing comma. Games already read must not survive as a partial
    // catalogue.
    for (const std::string& body : {R"({"games": [)" + game + R"(], "schema": 2})",
                                    R"({"schema": 1, "games": [)" + game + "]} x",
                                    R"({"schema": 1, "games": [)" + game + R"(], "games": []})",
                                    R"({"schema": 1, "games": [)" + game + ", ]}"})
        EXPECT_FALSE(parse(body)) << body;
}

TEST(ParseCatalog, TopLevelMembersFallBackToTheirDefaults) {
    // Each member has the wrong type or an unacceptable value, and each falls back alone without
    // costing the catalogue. The second game is dropped because its title is a plain string, so
    // the featured id that names it becomes null.
    auto catalog = parse(R"({"schema": 1, "generated_at": 5, "new_badge_days": -3, "launcher": {"latest_version": "v2"},
                            "categories": {"id": 1}, "featured_game_id": "absent",
                            "games": [{"id": "present", "title": {"fr": "P"}},
                                      {"id": "absent", "title": "not localized"}]})");
    ASSERT_TRUE(catalog);
    const JsonValue document = document_of(*catalog);
    EXPECT_EQ(member_text(document, "generated_at"), R"("")");
    EXPECT_EQ(member_text(document, "new_badge_days"), "30");
    EXPECT_EQ(member_text(document, "launcher"), key_ordered(R"({"latest_version":null})"));
    EXPECT_EQ(member_text(document, "categories"), "[]");
    EXPECT_EQ(member_text(document, "featured_game_id"), "null") << "a dropped game is never featured";
    EXPECT_EQ(catalog->game_ids, std::vector<std::string>{"present"});
}

// One valid game, changed by each case; the change either drops the game or
// gives the member its default. Other members stay as they were.
constexpr const char* kValidGame = R"({
  "id": "jeu", "title": {"fr": "Jeu"},
  "poster": {"small": {"url": "https://service.test/s.png"}, "large": {"url": "https://service.test/l.png"}},
  "banner": {"medium": {"url": "https://service.test/m.png"}, "large": {"url": "https://service.test/l.png"}},
  "players": {"min": 1, "max": 2}, "controller_support": "full", "credit_style": "created_by",
  "trailer_url": "https://t.example/v", "description": {"fr": "D"}, "age_rating": "12",
  "releases": [{"platform": "linux-x64", "id": "01HZX3V8Q2K7M9N4P6R8S0T2VW", "version": "1.0.0", "revision": 2,
                "size": 10, "download_url": "https://service.test/dl/a.zip", "manifest": "m", "signature": "s",
                "key_id": "k"}]
})";

// Gives the valid game with one member replaced, or left out when value is nullopt. The new member
// goes to the end, and a key that was not there is added. The result is compact text that starts
// with a brace, so callers can insert further members at index 1 if they end them with a comma.
// `value` must be valid JSON, as the parse result is used unchecked.
std::string game_with(std::string_view key, std::optional<std::string_view> value) {
    auto game = json::parse_json(kValidGame);
    auto& members = *game->as_object();
    std::erase_if(members, [&](const json::JsonMember& m) { return m.key == key; });
    if (value) members.push_back({std::string(key), *json::parse_json(*value)});
    return json::to_json_text(*game);
}

// Changes a member of the game's only release. Unlike game_with it replaces only an existing
// member: a key the release lacks leaves the game as it was, and the case would then test nothing.
std::string release_with(std::string_view key, std::string_view value) {
    auto game = json::parse_json(kValidGame);
    for (auto& m : *game->as_object()) {
        if (m.key != "releases") continue;
        auto& release = *(*m.value.as_array())[0].as_object();
        for (auto& r : release)
            if (r.key == key) r.value = *json::parse_json(value);
    }
    return json::to_json_text(*game);
}

// The texts are joined as they are, so a case can also pass something that is not a game object.
std::optional<Catalog> parse_games(const std::vector<std::string>& games) {
    std::string body = R"({"schema": 1, "games": [)";
    for (std::size_t i = 0; i < games.size(); ++i) body += (i ? "," : "") + games[i];
    return parse(body + "]}");
}

TEST(ParseCatalog, DropsAGameForEachOfItsFatalFaults) {
    // The cases assume a linux-x64 host. A list of releases that has none for the host drops the
    // game, and the platform's spelling must match exactly, as "Linux-x64" does not count. An
    // empty or absent list is not fatal, as a later test shows, but a `release` object without
    // `releases` is. The id "nul" has a valid shape and fails as a Windows device name.
    const std::string fatal[] = {
        game_with("id", std::nullopt),
        game_with("id", "7"),
        game_with("id", R"("Jeu")"),
        game_with("id", R"("nul")"),
        game_with("title", std::nullopt),
        game_with("title", R"({"en": "English only"})"),
        game_with("title", R"({"fr": null, "en": "x"})"),
        game_with("releases", R"([{"platform": "windows-x64", "id": "01HZX3V8Q2K7M9N4P6R8S0T2VW"}])"),
        game_with("releases", R"([{"platform": "linux-arm64"}, {"platform": "Linux-x64"}])"),
        game_with("releases", std::nullopt).insert(1, R"("release": {"id": "x"},)"),
        R"("a game that is no object")",
    };
    for (const auto& game : fatal) {
        auto catalog = parse_games({game});
        ASSERT_TRUE(catalog) << game;
        EXPECT_TRUE(catalog->game_ids.empty()) << game;
        EXPECT_TRUE(catalog->releases.empty() && catalog->revoked.empty() && catalog->trailers.empty() &&
                    catalog->images.empty())
            << "a dropped game leaves no trace: " << game;
    }
}

// The valid banner's normalised form (the image names are the SHA-256 of
// "https://service.test/m.png" and "https://service.test/l.png").
std::string banner_with_focus(std::string_view x, std::string_view y) {
    // Doubled braces are literal ones for fmt. The valid banner gives no sizes, so width and
    // height appear as 0.
    return fmt::format(
        R"({{"medium":{{"url":"kvasset://localhost/ebf5a882e2eae4cddf5c1acaf35bb2862333639c1bb0ac4527b7ace2d33806f8","width":0,"height":0}},)"
        R"("large":{{"url":"kvasset://localhost/676ad1e676031855651273175c6911fb9d38d025b5bf292c5d2ae51f41d651c1","width":0,"height":0}},)"
        R"("focus":{{"x":{},"y":{}}}}})",
        x, y);
}

// Each row names the member to look at, which need not be the one changed: a bad trailer_url shows
// in has_trailer, and the releases show in platforms and release. Faults are handled at the
// smallest level that works. A bad focus "y" becomes 0.5 while "x" keeps 0.25, the categories [1,
// -2, 1.5, "3", 4] keep 1 and 4, and a creator with a bad name goes alone. Repeated platforms are
// listed once, in order of first appearance.
TEST(ParseCatalog, AMemberThatBreaksItsRuleTakesItsDefault) {
    struct Case {
        std::string game;
        std::string member;
        std::string expected;
    } cases[] = {
        {game_with("poster", R"({"small": {"url": "https://service.test/s.png"}})"), "poster", "null"},
        {game_with("banner", R"({"medium": {"url": "https://service.test/m.png"}, "large": {"url": "https://service.test/l.png"}, "focus": {"x": 0.25, "y": "top"}})"),
         "banner", banner_with_focus("0.25", "0.5")},
        {game_with("banner", R"({"medium": {"url": "https://service.test/m.png"}, "large": {"url": "https://service.test/l.png"}})"),
         "banner", banner_with_focus("0.5", "0.5")},
        {game_with("players", R"({"min": "1", "max": 2})"), "players", "null"},
        {game_with("players", R"({"min": 1})"), "players", "null"},
        {game_with("controller_support", R"("yes")"), "controller_support", "null"},
        {game_with("credit_style", R"("made_by")"), "credit_style", R"("game_by")"},
        {game_with("trailer_url", R"("http://t.example/v")"), "has_trailer", "false"},
        {game_with("trailer_url", R"("https:/")"), "has_trailer", "false"},
        {game_with("trailer_url", R"("https://")"), "has_trailer", "true"},
        {game_with("description", R"({"en": "E"})"), "description", "null"},
        {game_with("short_description", "42"), "short_description", R"({"fr":"","en":null})"},
        {game_with("age_rating", "12"), "age_rating", "null"},
        {game_with("categories", R"([1, -2, 1.5, "3", 4])"), "categories", "[1,4]"},
        {game_with("categories", R"({"a": 1})"), "categories", "[]"},
        {game_with("screenshots", R"({"thumb": {}})"), "screenshots", "[]"},
        {game_with("position", "-1"), "position", "0"},
        {game_with("published_at", "null"), "published_at", R"("")"},
        {game_with("releases", "[]"), "platforms", "[]"},
        {game_with("releases", "[]"), "release", "null"},
        {game_with("releases", std::nullopt), "release", "null"},
        {game_with("releases", std::nullopt).insert(1, R"("release": null,)"), "platforms", "[]"},
        {game_with("releases", R"([{"platform": "linux-x64"}, {"platform": "windows-x64"}, {"platform": "linux-x64"}])"),
         "platforms", R"(["linux-x64","windows-x64"])"},
        {game_with("creators", R"([{"slug": "a", "name": "A\nB"}, {"slug": "b", "name": 5}, {"slug": "c", "name": "C", "main": 1}])"),
         "creators", R"([{"slug":"c","name":"C","kind":"person","main":false}])"},
    };
    for (const auto& c : cases) {
        auto catalog = parse_games({c.game});
        ASSERT_TRUE(catalog) << c.game;
        ASSERT_EQ(catalog->game_ids.size(), 1u) << c.game;
        // The expected texts are sorted here, so the rows may be written in a natural order.
        EXPECT_EQ(member_text(only_game(*catalog), c.member), key_ordered(c.expected)) << c.game;
    }
}

// Texts of the page written to read otherwise than they show: "evil" U+202E
// "txt.exe" shows as "evilexe.txt". Each language of each text the page shows
// is cleaned as people's texts are; what leaves nothing printable gives the
// member's empty value, and the game stays listed.
TEST(ParseCatalog, EveryTextThePageShowsLosesItsDirectionAndFormatMarks) {
    struct Case {
        const char* key;
        const char* value;
        const char* expected;
    } cases[] = {
        {"title", R"({"fr": "evil\u202Etxt.exe", "en": "\u2066Star\u2069"})", R"({"fr":"eviltxt.exe","en":"Star"})"},
        {"title", R"({"fr": "\u200F\u200E", "en": " \uFEFF "})", R"({"fr":"","en":null})"},
        {"title", R"({"fr": "bip\u0007", "en": "ok"})", R"({"fr":"","en":"ok"})"},
        {"short_description", R"({"fr": "  court\u202A ", "en": "\u061Cshort"})", R"({"fr":"court","en":"short"})"},
        {"description", R"({"fr": "une\r\nligne \u202Bde plus\u202C", "en": "\u202D"})",
         R"({"fr":"une\nligne de plus","en":null})"},
        {"min_requirements", R"({"fr": "4 Go\u2067", "en": "4 GB\u2068"})", R"({"fr":"4 Go","en":"4 GB"})"},
        {"age_rating", R"("\u202E7 IGEP")", R"("7 IGEP")"},
        {"age_rating", R"("\u200E")", "null"},
    };
    for (const auto& c : cases) {
        auto catalog = parse_games({game_with(c.key, c.value)});
        ASSERT_TRUE(catalog) << c.value;
        ASSERT_EQ(catalog->game_ids.size(), 1u) << c.value;
        EXPECT_EQ(member_text(only_game(*catalog), c.key), key_ordered(c.expected)) << c.value;
    }

    // The release's notes and requirements, and the categories' names.
    std::string game = kValidGame;
    // Inserted before "size", which occurs only inside the release, so both members belong to the
    // release and not to the game.
    game.insert(game.find(R"("size")"), R"("notes": {"fr": "Corrig\u00e9\u202E", "en": "\u2066Fixed"},
                                          "requirements": {"fr": "\u202A8 Go"},)");
    auto catalog = parse(R"({"schema": 1, "games": [)" + game +
                         R"(], "categories": [{"id": 1, "slug": "a", "name": {"fr": "\u202EAction", "en": "\u200FA"}}]})");
    ASSERT_TRUE(catalog);
    const JsonValue listed = only_game(*catalog);
    const JsonValue* release = json::get_json_field(listed, "release");
    ASSERT_TRUE(release && release->as_object());
    EXPECT_EQ(member_text(*release, "notes"), key_ordered(R"({"fr":"Corrigé","en":"Fixed"})"));
    // The requirements come from the release but are read from the game's min_requirements.
    EXPECT_EQ(member_text(only_game(*catalog), "min_requirements"), key_ordered(R"({"fr":"8 Go","en":null})"));
    const JsonValue document = document_of(*catalog);
    const JsonValue& categories = *json::get_json_field(document, "categories");
    EXPECT_EQ(member_text(categories.as_array()->front(), "name"), key_ordered(R"({"fr":"Action","en":"A"})"));
}

TEST(ParseCatalog, AHostReleaseThatBreaksItsRuleLeavesTheGameListedWithoutRelease) {
    // The two ids differ from the valid one in a single way each: the first ends in the letter O,
    // the second has 25 characters instead of 26. The addresses cover another host, the bare
    // origin, the origin as a mere prefix of a longer host, the origin as the user part before an
    // @, and plain http.
    const std::string faulty[] = {
        release_with("revision", "0"),
        release_with("revision", "-2"),
        release_with("id", R"("01HZX3V8Q2K7M9N4P6R8S0T2VO")"),
        release_with("id", R"("01HZX3V8Q2K7M9N4P6R8S0T2V")"),
        release_with("version", R"("v1.0.0")"),
        release_with("size", R"("10")"),
        release_with("manifest", "null"),
        release_with("signature", "1"),
        release_with("key_id", "[]"),
        release_with("download_url", R"("https://elsewhere.test/dl/a.zip")"),
        release_with("download_url", R"("https://service.test")"),
        release_with("download_url", R"("https://service.test.evil/dl/a.zip")"),
        release_with("download_url", R"("https://service.test@evil/a.zip")"),
        release_with("download_url", R"("http://service.test/dl/a.zip")"),
    };
    for (const auto& game : faulty) {
        auto catalog = parse_games({game});
        ASSERT_TRUE(catalog) << game;
        ASSERT_EQ(catalog->game_ids.size(), 1u) << game;
        EXPECT_TRUE(catalog->releases.empty()) << game;
        EXPECT_EQ(member_text(only_game(*catalog), "release"), "null") << game;
        // The platform is still listed although its release is unusable, so the page can tell this
        // from a game that was never made for this host.
        EXPECT_EQ(member_text(only_game(*catalog), "platforms"), R"(["linux-x64"])") << game;
    }
}

TEST(ParseCatalog, RequirementsOfTheHostReleaseReplaceTheGamesEvenWhenTheReleaseFails) {
    // Revision 0 is what makes the release fail.
    std::string game = release_with("revision", "0");
    // The first insertion lands in the release, the second at index 1, just inside the game's
    // opening brace.
    game.insert(game.find(R"("size")"), R"("requirements": {"fr": "Exigences", "en": "Needs"},)");
    game.insert(1, R"("min_requirements": {"fr": "Ancien"},)");
    auto catalog = parse_games({game});
    ASSERT_TRUE(catalog);
    EXPECT_EQ(member_text(only_game(*catalog), "min_requirements"), key_ordered(R"({"fr":"Exigences","en":"Needs"})"));
}

TEST(ParseCatalog, TheFirstOfTwoGamesWithOneIdWinsAndTheSecondLeavesNoImage) {
    std::string second = game_with("poster", R"({"small": {"url": "https://service.test/other-s.png"},
                                                 "large": {"url": "https://service.test/other-l.png"}})");
    // The 20 characters replaced are exactly the compact text "title":{"fr":"Jeu"} that game_with
    // writes. The new title is what tells the second game from the first. If the text were not
    // found, replace would throw.
    second = second.replace(second.find(R"("title":{"fr":"Jeu"})"), 20, R"("title":{"fr":"Second"})");
    auto catalog = parse_games({kValidGame, second});
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->game_ids, std::vector<std::string>{"jeu"});
    EXPECT_EQ(member_text(only_game(*catalog), "title"), key_ordered(R"({"fr":"Jeu","en":null})"));
    // The second poster has addresses of its own, so any entry containing "other" would come from
    // the game that lost.
    for (const auto& [name, address] : catalog->images) EXPECT_EQ(address.find("other"), std::string::npos) << address;
}

// A poster needs both sizes, so it becomes null when the large one is refused. The small address
// passed its own check and stays in the table, under the name it would have had anyway.
TEST(ParseCatalog, AnImageKeepsItsNameEvenWhenItsPartnerIsRefused) {
    auto catalog = parse_games({game_with("poster", R"({"small": {"url": "https://service.test/small.png", "width": 3},
                                                        "large": {"url": "https://elsewhere.test/large.png"}})")});
    ASSERT_TRUE(catalog);
    EXPECT_EQ(member_text(only_game(*catalog), "poster"), "null");
    auto small = std::find_if(catalog->images.begin(), catalog->images.end(),
                              [](const auto& entry) { return entry.second == "https://service.test/small.png"; });
    ASSERT_NE(small, catalog->images.end());
    // The table's key is the raw digest; in hex it must equal the name computed directly from the
    // address.
    EXPECT_EQ(fsutil::hex_digest(small->first), image_name_of("https://service.test/small.png"));
    for (const auto& [name, address] : catalog->images) EXPECT_EQ(address.find("elsewhere"), std::string::npos);
}

// Images are held by the 32 bytes their name spells; only the name's own
// spelling (64 lower-case hex characters) finds one.
TEST(ParseCatalog, AnImageIsFoundByItsNameOnly) {
    auto catalog = parse_games({game_with("poster", R"({"small": {"url": "https://service.test/s.png"},
                                                        "large": {"url": "https://service.test/l.png"}})")});
    ASSERT_TRUE(catalog);
    const std::string name = image_name_of("https://service.test/s.png");
    ASSERT_EQ(name.size(), 64u);
    // If the digest happened to have no letters, upper case would change nothing and the name
    // would rightly be found. The case then uses a name of 65 characters instead.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string name;
        const char* address;  // null: none found
    };
    // The refused names fail in different ways: a valid name of an unlisted image, upper case, 63
    // and 65 characters, the right length with a "g" that is no hex digit, and empty.
    const Case cases[] = {
        {name, "https://service.test/s.png"},
        {image_name_of("https://service.test/l.png"), "https://service.test/l.png"},
        {image_name_of("https://service.test/other.png"), nullptr},
        {upper == name ? name + "0" : upper, nullptr},
        {name.substr(0, 63), nullptr},
        {name + "0", nullptr},
        {name.substr(0, 62) + "g0", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const std::string* found = find_catalog_image(*catalog, c.name);
        if (c.address) {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_EQ(*found, c.address);
        } else {
            EXPECT_EQ(found, nullptr) << c.name;
        }
    }
}

TEST(ParseCatalog, RevokedRevisionsFollowTheHostPlatform) {
    // The list for the host comes out sorted, without repeats and without entries that are not
    // numbers: [5, 3, 5, "x"] gives 3 and 5, and the 9 for Windows is ignored. A value of the
    // wrong shape gives an empty list, and the game keeps its entry.
    struct Case {
        std::string revoked;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {R"("revoked": {"linux-x64": [5, 3, 5, "x"], "windows-x64": [9]})", {3, 5}},
        {R"("revoked": {"linux-x64": "5"})", {}},
        {R"("revoked": [1, 2])", {}},
        {R"("revoked_revisions": [7, 7])", {}},  // the legacy list serves only Windows hosts
    };
    for (const auto& c : cases) {
        std::string game = kValidGame;
        game.insert(1, c.revoked + ",");
        auto catalog = parse_games({game});
        ASSERT_TRUE(catalog) << c.revoked;
        EXPECT_EQ(catalog->revoked.at("jeu"), c.expected) << c.revoked;
    }
}

// Ten creators are given, and c3 and c5 both claim to be the main one.
TEST(ParseCatalog, KeepsEightCreatorsWithTheFirstMainOneInFront) {
    std::string creators = R"("creators": [)";
    for (int i = 1; i <= 10; ++i)
        creators += fmt::format(R"({}{{"slug": "c{}", "name": "Créateur {}"{}}})", i > 1 ? "," : "", i, i,
                                i == 3 || i == 5 ? R"(, "main": true)" : "");
    std::string game = kValidGame;
    game.insert(1, creators + "],");
    auto catalog = parse_games({game});
    ASSERT_TRUE(catalog);
    const JsonValue listed = only_game(*catalog);
    const JsonValue* kept = json::get_json_field(listed, "creators");
    ASSERT_TRUE(kept && kept->as_array());
    std::vector<std::string> order;
    for (const auto& creator : *kept->as_array())
        order.push_back(fmt::format("{}:{}", *json::get_json_str(creator, "slug"), *json::get_json_bool(creator, "main")));
    // c3 moves to the front and the others keep their order. c5 loses its mark, so at most one
    // creator is main, and c9 and c10 fall past the limit of eight.
    EXPECT_EQ(order, (std::vector<std::string>{"c3:true", "c1:false", "c2:false", "c4:false", "c5:false", "c6:false",
                                               "c7:false", "c8:false"}));
}

// A bare prefix test would accept a longer host or another port. Requiring the slash right after
// the origin rules both out, and also refuses the origin alone. The comparison is case-sensitive,
// so an upper-case scheme fails.
TEST(UrlUnderOrigin, NeedsTheOriginThenASlash) {
    struct Case {
        std::string_view address;
        bool expected;
    } cases[] = {
        {"https://service.test/", true},
        {"https://service.test/a/b.png", true},
        {"https://service.test", false},
        {"https://service.test.evil/a", false},
        {"https://service.test:8443/a", false},
        {"https://service.testa", false},
        {"HTTPS://service.test/a", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(url_under_origin(kOrigin, c.address), c.expected) << c.address;
}

// The base address may be narrower than the origin. With /launcher as its path, an address beside
// that folder is refused although the origin matches; once the base address is the bare origin,
// the same address passes.
TEST(UrlUnderOrigin, TheCatalogueChecksAgainstTheBaseAddressTheTransportRequires) {
    EngineConfig config;
    config.origin = kOrigin;
    config.base_url = "https://service.test/launcher";
    UrlCheck check = catalog_url_check(config);
    EXPECT_TRUE(check("https://service.test/launcher/img/a.png"));
    EXPECT_FALSE(check("https://service.test/other/a.png")) << "the transport would refuse it";
    config.base_url = kOrigin;
    EXPECT_TRUE(catalog_url_check(config)("https://service.test/other/a.png"));
}

// Lower-case letters and inner hyphens are accepted, up to 48 characters. "con" passes here,
// whereas a game whose id is "nul" is dropped: the ban on device names belongs to game ids, not to
// slugs.
TEST(CheckSlug, FollowsTheIdentifierShapeButAllowsDeviceNames) {
    struct Case {
        std::string slug;
        bool expected;
    } cases[] = {
        {"a", true},       {"studio-nuit", true}, {"con", true},  {std::string(48, 'x'), true},
        {"", false},       {std::string(49, 'x'), false},         {"-a", false},
        {"a-", false},     {"Studio", false},     {"a_b", false}, {"a b", false},
        {"é", false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_slug(c.slug), c.expected) << c.slug;
}

// Only "fr" decides whether the text is accepted, and an empty string is enough. An "en" that is
// not a string becomes null. Spaces are kept at this level, as "  brut  " shows; the trimming seen
// in the page's texts is not done by this function.
TEST(LocalizedText, NeedsAFrenchString) {
    struct Case {
        std::string value;
        std::string expected;  // "none" when refused
    } cases[] = {
        {R"({"fr": "Bonjour", "en": "Hello"})", R"({"fr":"Bonjour","en":"Hello"})"},
        {R"({"en": 3, "fr": "  brut  "})", R"({"fr":"  brut  ","en":null})"},
        {R"({"fr": ""})", R"({"fr":"","en":null})"},
        {R"({"fr": 1, "en": "Hello"})", "none"},
        {R"("Bonjour")", "none"},
        {"null", "none"},
    };
    for (const auto& c : cases) {
        auto value = json::parse_json(c.value);
        auto text = read_localized_text(&*value);
        EXPECT_EQ(text ? json::to_json_text(*text) : "none", c.expected) << c.value;
        // The optional reader gives the same text, but JSON null where the first one refuses, so
        // its result can be written into the document directly.
        EXPECT_EQ(json::to_json_text(read_optional_localized_text(&*value)), text ? c.expected : "null");
    }
    // A null pointer is accepted as input and treated like a refused value.
    EXPECT_FALSE(read_localized_text(nullptr));
}

// Every game must pass all the rules, or the counts below would be wrong. The release id is 21
// fixed characters plus the index padded to five digits, 26 in all, which holds for up to 100000
// games. The revision is i + 1 because 0 is refused.
std::string generated_catalogue(std::size_t games) {
    std::string body = R"({"schema": 1, "generated_at": "2024-01-01T00:00:00Z", "games": [)";
    for (std::size_t i = 0; i < games; ++i) {
        body += fmt::format(
            R"({}{{"id": "jeu-{}", "title": {{"fr": "Jeu {}", "en": "Game {}"}},
               "poster": {{"small": {{"url": "https://service.test/i/{}-s.png", "width": 200, "height": 300}},
                          "large": {{"url": "https://service.test/i/{}-l.png", "width": 400, "height": 600}}}},
               "releases": [{{"platform": "linux-x64", "id": "01HZX3V8Q2K7M9N4P6R8S{:05}", "version": "1.0.{}",
                              "revision": {}, "size": {}, "download_url": "https://service.test/dl/{}.zip",
                              "manifest": "m", "signature": "s", "key_id": "k"}}]}})",
            i ? "," : "", i, i, i, i, i, i, i, i + 1, 1000 + i, i);
    }
    return body + "]}";
}

TEST(ParseCatalog, ReadsAFiveThousandGameCatalogue) {
    auto catalog = parse(generated_catalogue(5000));
    ASSERT_TRUE(catalog);
    ASSERT_EQ(catalog->game_ids.size(), 5000u);
    EXPECT_EQ(catalog->game_ids[4999], "jeu-4999");
    EXPECT_EQ(catalog->releases.size(), 5000u);
    // Index 1234 is padded to 01234 in the id, which shows that a release stays with its own game.
    EXPECT_EQ(catalog->releases.at("jeu-1234").id, "01HZX3V8Q2K7M9N4P6R8S01234");
    // Two different poster addresses for each game give 2 x 5000 images.
    EXPECT_EQ(catalog->images.size(), 10000u);
    EXPECT_EQ(catalog_game_count(*catalog), 5000u);
    EXPECT_EQ(json::get_json_field(document_of(*catalog), "games")->as_array()->size(), 5000u);
}

}  // namespace
}  // namespace korvendil::engine
