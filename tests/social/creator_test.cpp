/*
 * Fetches creator pages through the engine and checks the reply, the request sent and what stays
 * in the in-memory cache. A valid page is stored under its slug, and that entry later serves link
 * lookups, image addresses and the fallback when the service cannot be reached. Two kinds of
 * failure are kept apart: a malformed slug gives an error value without any request, while a
 * refusal or failure of the service is an ordinary reply with "ok" false.
 */
#include "engine_community/creator_profile.hpp"

#include "engine/catalog.hpp"
#include "engine/library/storage.hpp"
#include "log/log.hpp"
#include "social/social_fixture.hpp"

namespace korvendil::social_testing {
namespace {

constexpr const char* kHalbre = "/api/v1/creators/atelier-halbre";

// The smallest page accepted as valid: a slug and a name. The slug has to match the one requested.
std::string page_for(const std::string& slug) { return R"({"slug":")" + slug + R"(","name":"Créateur"})"; }

TEST_F(SocialTest, ADemoCreatorsPageIsServedAndCached) {
    auto h = engine_for(false);

    auto reply = engine_community::get_creator_profile(*h->engine, "atelier-halbre");

    ASSERT_TRUE(reply.has_value());
    auto sent = only_request();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, kHalbre);
    // A creator page is public reading, so the community key is not sent or created for it.
    EXPECT_FALSE(sent.header("X-Korvendil-Community"));
    // Nothing is cached yet, so there is no earlier version to ask the service about.
    EXPECT_FALSE(sent.header("If-None-Match"));
    std::string avatar = origin() + "/media/creators/atelier-halbre.png";
    // The name is computed from the full media address. The reply shows the avatar under a local
    // address ending in this name, so the page does not see where the image comes from.
    std::string image = engine::image_name_of(avatar);
    EXPECT_EQ(text(*reply),
              R"({"ok":true,"creator":{"slug":"atelier-halbre","name":"Atelier Halbre","kind":"studio","real_name":null,)"
              R"("bio":{"fr":"Un petit atelier breton qui fabrique des jeux au bord de la mer.\nPhares, brumes et )"
              R"(mécanismes : nos histoires parlent de ceux qui veillent.","en":"A small Breton workshop making games )"
              R"(by the sea.\nLighthouses, mists and clockwork: our stories are about those who keep watch."},)"
              R"("avatar":{"url":"kvasset://localhost/)" + image + R"(","width":256,"height":256},)"
              R"("links":[{"index":0,"kind":"website","host":"atelier-halbre.example"},)"
              R"({"index":1,"kind":"itch","host":"atelier-halbre.itch.example"},)"
              R"({"index":2,"kind":"mastodon","host":"jeux.social.example"},)"
              R"({"index":3,"kind":"youtube","host":"video.example"}],)"
              R"("games":["lanterne-des-marees","brume-et-rouages","petit-phare"]}})");
    EXPECT_EQ(engine_community::cached_creator_link(*h->engine, "atelier-halbre", 0),
              "https://www.atelier-halbre.example/");
    EXPECT_EQ(engine_community::cached_creator_link(*h->engine, "atelier-halbre", 3),
              "https://video.example/@atelierhalbre");
    // The four links have indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_FALSE(engine_community::cached_creator_link(*h->engine, "atelier-halbre", 4));
    // This creator exists in the demo service but was not fetched: the lookup reads the cache and
    // sends nothing.
    EXPECT_FALSE(engine_community::cached_creator_link(*h->engine, "maelle-corvin", 0));
    // Maps the local image name back to its source address, which is needed to fetch the image
    // when the page asks for it.
    EXPECT_EQ(h->engine->lock()->creators.at("atelier-halbre").images.at(image), avatar);
}

TEST_F(SocialTest, AMalformedSlugIsRefusedWithoutARequest) {
    auto h = engine_for(false);
    // Covers a capital, an empty slug, a hyphen at either end, a path and a space.
    for (const char* slug : {"Atelier-halbre", "", "-halbre", "halbre-", "atelier/../feedback", "a b"}) {
        auto reply = engine_community::get_creator_profile(*h->engine, slug);
        ASSERT_FALSE(reply.has_value()) << slug;
        EXPECT_EQ(reply.error().kind, ErrorKind::unknown);
        EXPECT_EQ(reply.error().message, "créateur inconnu");
    }
    EXPECT_TRUE(service().requests().empty());
    // Device names that are reserved for files on Windows are still valid slugs. The check asks
    // for a reply of some kind, not for an existing creator.
    EXPECT_TRUE(engine_community::get_creator_profile(*h->engine, "con").has_value()) << "no reserved-name rule";
}

TEST_F(SocialTest, RefusalsAndUnusablePagesCacheNothing) {
    // Beyond plain refusals, three successes are unusable: a page whose slug is another creator's,
    // a name of 65 letters and a body that is not JSON. All of them become "server".
    const struct {
        const char* slug;
        int status;  // 0: the demo service's own answer
        std::string body;
        std::string expected;
    } cases[] = {
        {"inconnu", 0, "", R"({"ok":false,"error":{"code":"not_found","message":"Créateur introuvable.","fields":{}}})"},
        {"atelier-halbre", 429, "", R"({"ok":false,"error":{"code":"rate_limited","message":"","fields":{}}})"},
        {"atelier-halbre", 503, "<h1>maintenance</h1>", R"({"ok":false,"error":{"code":"server","message":"","fields":{}}})"},
        {"atelier-halbre", 403, R"({"error":{"code":"community_disabled"}})",
         R"({"ok":false,"error":{"code":"disabled","message":"","fields":{}}})"},
        {"atelier-halbre", 204, "", R"({"ok":false,"error":{"code":"server","message":"","fields":{}}})"},
        {"atelier-halbre", 200, page_for("maelle-corvin"),
         R"({"ok":false,"error":{"code":"server","message":"","fields":{}}})"},
        {"atelier-halbre", 200, R"({"slug":"atelier-halbre","name":")" + std::string(65, 'n') + R"("})",
         R"({"ok":false,"error":{"code":"server","message":"","fields":{}}})"},
        {"atelier-halbre", 200, "pas du JSON", R"({"ok":false,"error":{"code":"server","message":"","fields":{}}})"},
    };
    for (const auto& c : cases) {
        // Most rows use the same slug, and a reply left from an earlier row would also hide the
        // demo service's own answer.
        service().clear_replies();
        if (c.status != 0) script(std::string("/api/v1/creators/") + c.slug, c.status, c.body);
        auto h = engine_for(false);

        auto reply = engine_community::get_creator_profile(*h->engine, c.slug);

        ASSERT_TRUE(reply.has_value()) << c.body;
        EXPECT_EQ(text(*reply), c.expected) << c.status << " " << c.body;
        // A new engine starts each row with an empty cache, so an entry here could only come from
        // the failed fetch.
        EXPECT_TRUE(h->engine->lock()->creators.empty()) << c.body;
    }
}

TEST_F(SocialTest, AnUnreachableServiceFallsBackToTheCachedPage) {
    auto h = engine_for(false);
    // This first success fills the cache that the stalled request falls back on.
    auto fresh = engine_community::get_creator_profile(*h->engine, "maelle-corvin");
    ASSERT_TRUE(fresh.has_value());
    ASSERT_EQ(code_of(*fresh), "ok");
    // Starts after the first fetch, so the records come from the failing calls.
    log::LogCapture capture;

    stall("/api/v1/creators/maelle-corvin");
    auto cached = engine_community::get_creator_profile(*h->engine, "maelle-corvin");
    // One byte over the limit, for a creator that is not cached, so there is nothing to fall back
    // on.
    script("/api/v1/creators/atelier-halbre", 200, std::string(65537, ' '));
    auto oversize = engine_community::get_creator_profile(*h->engine, "atelier-halbre");
    (void)engine::clear_cache(*h->engine);
    // The path is still stalled and the cached page is gone, so the same call that succeeded from
    // the cache now gives the network error.
    auto emptied = engine_community::get_creator_profile(*h->engine, "maelle-corvin");

    ASSERT_TRUE(cached && oversize && emptied);
    // The page gets the same text as when it was fresh, with no sign that it came from the cache.
    EXPECT_EQ(text(*cached), text(*fresh));
    EXPECT_EQ(code_of(*oversize), "network") << "over 65536 bytes, not cached";
    EXPECT_EQ(text(*emptied), R"({"ok":false,"error":{"code":"network","message":"","fields":{}}})");
    EXPECT_TRUE(capture.contains(log::LogLevel::info, "fiche du créateur injoignable : network : "));
    // The log and the page differ here: the log says "server" with the reason, while the reply
    // carries the code "network".
    EXPECT_TRUE(capture.contains(log::LogLevel::info, "fiche du créateur injoignable : server : réponse trop volumineuse"));
    for (const auto& record : capture.records()) {
        // The path contains the slug, so a log line with it would record which creator was looked
        // at.
        EXPECT_EQ(record.message.find("/api/v1/creators"), std::string::npos) << record.message;
    }
}

TEST_F(SocialTest, TheFiftyFirstCreatorEmptiesTheCache) {
    auto h = engine_for(false);
    // Runs from 0 to 50 inclusive, which makes 51 different creators.
    for (int i = 0; i <= 50; ++i) {
        std::string slug = "c" + std::to_string(i);
        script("/api/v1/creators/" + slug, 200, page_for(slug));
        auto reply = engine_community::get_creator_profile(*h->engine, slug);
        ASSERT_TRUE(reply && code_of(*reply) == "ok") << slug;
        // Fifty pages have been stored, c0 to c49, so the cache is exactly full and nothing has
        // been dropped yet.
        if (i == 49) {
            EXPECT_EQ(h->engine->lock()->creators.size(), 50u);
            // A page fetched again replaces its entry and empties nothing.
            ASSERT_TRUE(engine_community::get_creator_profile(*h->engine, "c0").has_value());
            EXPECT_EQ(h->engine->lock()->creators.size(), 50u);
        }
    }
    auto state = h->engine->lock();
    // Adding c50 to a full cache clears all fifty entries first and then stores the new page, so
    // one remains rather than fifty.
    EXPECT_EQ(state->creators.size(), 1u);
    EXPECT_TRUE(state->creators.contains("c50"));
}

}  // namespace
}  // namespace korvendil::social_testing
