/*
 * Reads creator pages as the service would send them and checks the split into two parts: a
 * profile to show, and the real addresses of links and images kept beside it. The profile names a
 * link by index and host, and an image by a local address, so the full addresses stay in the cache
 * entry. The slug and name decide whether a page is used at all; other members fall back to
 * defaults. The last test covers the function that cuts an address down to its host.
 */
#include "engine_community/creator_page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/catalog.hpp"
#include "json/json.hpp"

namespace korvendil::engine_community {
namespace {

// The origin handed to the reader; avatar addresses have to lie under it.
constexpr const char* kOrigin = "https://service.test";
constexpr const char* kSlug = "atelier-halbre";

// A page with a valid slug and name, followed by `members` (",…" or empty).
std::string page(const std::string& members = "") {
    // The raw text leaves the object open, so extra members must bring their own leading comma and
    // the brace is added last.
    return R"({"slug":"atelier-halbre","name":"Atelier Halbre")" + members + "}";
}

// The last argument is the function that turns an image name into the address shown in the
// profile.
std::optional<engine::CreatorCacheEntry> read(const std::string& body, const char* slug = kSlug) {
    return read_creator_page(body, slug, kOrigin, engine::kvasset_url);
}

// "absent" keeps a missing member apart from one that is present and null, which prints as "null".
std::string member(const engine::CreatorCacheEntry& entry, std::string_view key) {
    const auto* value = json::get_json_field(entry.profile, key);
    return value ? json::to_json_text(*value) : "absent";
}

// Also covers the cleaning of texts: the real name loses its outer spaces and the invisible U+200E
// mark, CRLF in the bio becomes LF, and the unknown member "extra" is dropped.
TEST(CreatorPage, AWholePageBecomesTheProfileAndTheHiddenAddresses) {
    std::string avatar = std::string(kOrigin) + "/media/a.png";
    auto entry = read(page(R"(,"kind":"studio","website_url":"https://www.Halbre.example/",
        "links":[{"kind":"itch","url":"https://halbre.itch.example/jeux?x=1"},{"kind":"x","url":"https://x.example/h"}],
        "avatar":{"medium":{"url":")" + avatar + R"(","width":256,"height":128}},
        "games":["petit-phare","brume"],"real_name":"  Maëlle\u200e Corvin ","bio":{"fr":"Ligne 1\r\nLigne 2","en":"Line"},
        "extra":true)"));

    ASSERT_TRUE(entry);
    std::string name = engine::image_name_of(avatar);
    EXPECT_EQ(json::to_json_text(entry->profile),
              R"({"slug":"atelier-halbre","name":"Atelier Halbre","kind":"studio","real_name":"Maëlle Corvin",)"
              R"("bio":{"fr":"Ligne 1\nLigne 2","en":"Line"},)"
              R"("avatar":{"url":"kvasset://localhost/)" + name + R"(","width":256,"height":128},)"
              R"("links":[{"index":0,"kind":"website","host":"halbre.example"},)"
              R"({"index":1,"kind":"itch","host":"halbre.itch.example"},{"index":2,"kind":"x","host":"x.example"}],)"
              R"("games":["petit-phare","brume"]})");
    // The index in the profile is the position in this list, so both must keep the same order. The
    // addresses keep their exact spelling, capitals and query included.
    EXPECT_EQ(entry->links, (std::vector<std::string>{"https://www.Halbre.example/",
                                                      "https://halbre.itch.example/jeux?x=1", "https://x.example/h"}));
    ASSERT_EQ(entry->images.size(), 1u);
    // The image name leads back to the address on the service.
    EXPECT_EQ(entry->images.at(name), avatar);
}

// A slug that is valid but belongs to another creator is refused too, so a page cannot be stored
// under the wrong one. Bytes that are not UTF-8 and control characters in the name also cost the
// whole page.
TEST(CreatorPage, APageThatCannotBeUsedIsRefused) {
    const std::string long_name(65, 'n');
    const struct {
        std::string body;
        const char* why;
    } cases[] = {
        {"<html>", "not JSON"},
        {"{\"slug\":\"atelier-halbre\",\"name\":\"\xff\"}", "not UTF-8"},
        {"", "empty"},
        {R"({"name":"Atelier"})", "no slug"},
        {R"({"slug":"Atelier-halbre","name":"Atelier"})", "slug with a capital"},
        {R"({"slug":"petit-phare","name":"Atelier"})", "another creator's page"},
        {R"({"slug":"atelier-halbre"})", "no name"},
        {R"({"slug":"atelier-halbre","name":7})", "name not a text"},
        {R"({"slug":"atelier-halbre","name":"   "})", "blank name"},
        {R"({"slug":"atelier-halbre","name":"a\u0007b"})", "control character in the name"},
        {R"({"slug":"atelier-halbre","name":")" + long_name + R"("})", "name of 65 characters"},
        {"[1]", "no object"},
    };
    for (const auto& c : cases) EXPECT_FALSE(read(c.body)) << c.why;

    // 64 characters is the longest name accepted. This page has nothing but slug and name, so it
    // also shows the defaults for missing members.
    auto longest = read(R"({"slug":"atelier-halbre","name":")" + std::string(64, 'n') + R"("})");
    ASSERT_TRUE(longest);
    EXPECT_EQ(member(*longest, "links"), "[]");
    EXPECT_EQ(member(*longest, "avatar"), "null");
    EXPECT_EQ(member(*longest, "games"), "[]");
}

// A bad optional member never costs the page. An unknown kind becomes "person", and "Studio" is
// unknown because case counts. Real names end at 120 characters and must fit on one line. A bio
// with one usable language keeps null for the other, and is null when neither is usable. Game
// lists lose repeats, non-texts and invalid ids one by one.
TEST(CreatorPage, OptionalMembersFallBackToTheirDefaults) {
    const struct {
        std::string members;
        const char* key;
        std::string expected;
    } cases[] = {
        {R"(,"kind":"Studio")", "kind", R"("person")"},
        {R"(,"kind":"collective")", "kind", R"("collective")"},
        {R"(,"kind":3)", "kind", R"("person")"},
        {"", "kind", R"("person")"},
        {R"(,"real_name":")" + std::string(121, 'r') + R"(")", "real_name", "null"},
        {R"(,"real_name":")" + std::string(120, 'r') + R"(")", "real_name", '"' + std::string(120, 'r') + '"'},
        {R"(,"real_name":"deux\nlignes")", "real_name", "null"},
        {R"(,"bio":{"en":"Only English"})", "bio", R"({"fr":null,"en":"Only English"})"},
        {R"(,"bio":{"fr":"","en":5})", "bio", "null"},
        {R"(,"bio":"texte")", "bio", "null"},
        {R"(,"bio":{"fr":")" + std::string(4001, 'b') + R"("})", "bio", "null"},
        {R"(,"games":[3,"petit-phare","petit-phare","-phare","Brume",null])", "games", R"(["petit-phare"])"},
        {R"(,"games":"petit-phare")", "games", "[]"},
    };
    for (const auto& c : cases) {
        auto entry = read(page(c.members));
        ASSERT_TRUE(entry) << c.members;
        EXPECT_EQ(member(*entry, c.key), c.expected) << c.members;
    }
}

// The limit counts texts, before repeats are removed. The numbers 1 and 2 do not count, g0 to g198
// are 199 texts, and the repeated g0 is number 200: it uses up the last place without adding a
// game. "late" comes too late.
TEST(CreatorPage, AtMostTwoHundredGameTextsAreLookedAt) {
    std::string games = R"(,"games":[1,2)";
    for (int i = 0; i < 199; ++i) games += ",\"g" + std::to_string(i) + "\"";
    games += R"(,"g0","late"])";

    auto entry = read(page(games));

    ASSERT_TRUE(entry);
    const auto& list = *json::get_json_field(entry->profile, "games")->as_array();
    EXPECT_EQ(list.size(), 199u);
    EXPECT_EQ(json::to_json_text(list.back()), R"("g198")");
}

// In the first row the address already given as the website is dropped although its kind differs.
// In the second, "website" is not accepted inside the list, kinds are case-sensitive, and plain
// http, a quote in the address and a user name before the host are refused, which leaves one link
// of seven.
TEST(CreatorPage, LinksNeedAKnownKindASafeAddressAndNoRepeat) {
    const struct {
        std::string members;
        std::string hosts;  // the kinds and hosts of the links, in order
        std::size_t addresses;
    } cases[] = {
        {R"(,"website_url":"https://a.example/","links":[{"kind":"github","url":"https://a.example/"},
            {"kind":"github","url":"https://b.example/"}])",
         "website:a.example github:b.example ", 2},
        {R"(,"links":[{"kind":"website","url":"https://a.example/"},{"kind":"myspace","url":"https://b.example/"},
            {"kind":"YouTube","url":"https://c.example/"},{"kind":"twitch","url":"http://d.example/"},
            {"kind":"twitch","url":"https://e.example/\"onclick"},{"kind":"twitch","url":"https://user@f.example/"},
            {"kind":"other","url":"https://g.example/"}])",
         "other:g.example ", 1},
        {R"(,"website_url":"javascript:void","links":[{"kind":"steam","url":"https://s.example/"}])",
         "steam:s.example ", 1},
        {R"(,"links":{"kind":"steam","url":"https://s.example/"})", "", 0},
    };
    for (const auto& c : cases) {
        auto entry = read(page(c.members));
        ASSERT_TRUE(entry) << c.members;
        std::string hosts;
        std::uint64_t expected_index = 0;
        for (const auto& link : *json::get_json_field(entry->profile, "links")->as_array()) {
            // Indexes are given after refused links are dropped, so they run from 0 without gaps.
            EXPECT_EQ(*json::get_json_uint(link, "index"), expected_index++);
            hosts += std::string(*json::get_json_str(link, "kind")) + ":" +
                     std::string(*json::get_json_str(link, "host")) + " ";
            EXPECT_FALSE(json::get_json_field(link, "url")) << "the page never gets an address";
        }
        EXPECT_EQ(hosts, c.hosts) << c.members;
        // One stored address for each link shown, or an index would point to the wrong address.
        EXPECT_EQ(entry->links.size(), c.addresses) << c.members;
    }
}

// Elements are counted before they are checked. The unusable first one and l1 to l9 make ten, so
// l10 and l11 are not reached and nine links remain.
TEST(CreatorPage, OnlyTheFirstTenLinkElementsCount) {
    std::string links = R"(,"links":[{"kind":"x"})";  // unusable, but it uses up one of the ten
    for (int i = 1; i < 12; ++i) links += R"(,{"kind":"x","url":"https://l)" + std::to_string(i) + R"(.example/"})";
    links += "]";

    auto entry = read(page(links));

    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->links.size(), 9u);
    EXPECT_EQ(entry->links.front(), "https://l1.example/");
    EXPECT_EQ(entry->links.back(), "https://l9.example/");
}

// The small image is used only when "medium" is missing; a medium that is null or invalid gives no
// avatar, even with a good small one beside it. Sides are whole numbers from 1 to 4096, both
// required. The origin must be followed by a slash: service.test.evil.example begins with the same
// characters but is another host.
TEST(CreatorPage, TheAvatarLiesUnderTheServiceAndHasSensibleSides) {
    const std::string at = std::string(kOrigin) + "/media/a.png";
    const std::string good_small = R"("small":{"url":")" + at + R"(","width":64,"height":64})";
    const struct {
        std::string avatar;
        std::optional<std::uint64_t> width;  // none: avatar null
    } cases[] = {
        {R"({"medium":{"url":")" + at + R"(","width":4096,"height":1}})", 4096},
        {"{" + good_small + "}", 64},
        {R"({"medium":{"url":")" + at + R"(","width":5000,"height":64},)" + good_small + "}", std::nullopt},
        {R"({"medium":null,)" + good_small + "}", std::nullopt},
        {R"({"medium":{"url":")" + at + R"(","width":0,"height":64}})", std::nullopt},
        {R"({"medium":{"url":")" + at + R"(","width":64.0,"height":64}})", std::nullopt},
        {R"({"medium":{"url":")" + at + R"(","width":64}})", std::nullopt},
        {R"({"medium":{"url":"https://images.example/a.png","width":64,"height":64}})", std::nullopt},
        {R"({"medium":{"url":"https://service.test.evil.example/a.png","width":64,"height":64}})", std::nullopt},
        {R"({"medium":{"url":"https://service.test","width":64,"height":64}})", std::nullopt},
        {R"({"medium":{"url":"https://service.test/a b.png","width":64,"height":64}})", std::nullopt},
        {R"({"medium":{"url":"https://service.test/a\".png","width":64,"height":64}})", std::nullopt},
        {R"("https://service.test/a.png")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        auto entry = read(page(R"(,"avatar":)" + c.avatar));
        ASSERT_TRUE(entry) << c.avatar;
        const auto& avatar = *json::get_json_field(entry->profile, "avatar");
        if (!c.width) {
            EXPECT_TRUE(avatar.is_null()) << c.avatar;
            // A refused avatar must not leave its address behind in the image list.
            EXPECT_TRUE(entry->images.empty()) << c.avatar;
            continue;
        }
        EXPECT_EQ(json::get_json_uint(avatar, "width"), c.width) << c.avatar;
        EXPECT_EQ(json::get_json_str(avatar, "url"), engine::kvasset_url(engine::image_name_of(at)));
        EXPECT_EQ(entry->images.size(), 1u);
    }
}

TEST(LinkHost, ShowsTheHostAlone) {
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"https://www.Example.ORG:8443/chemin/page?q=1#haut", "example.org:8443"},
        {"https://WWW.example.org/", "www.example.org"},
        {"https://example.org", "example.org"},
        {"https://example.org?x", "example.org"},
        {"https://example.org#x", "example.org"},
        {"https://www.", ""},
        {"example.org/x", "example.org"},
    };
    for (const auto& c : cases) EXPECT_EQ(link_host(c.address), c.host) << c.address;
}

}  // namespace
}  // namespace korvendil::engine_community
