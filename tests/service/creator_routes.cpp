// Creators' pages (GET /api/v1/creators/<slug>) from our own fictional demo
// creators, French first with English beside, and their avatars (GET
// /media/creators/<slug>.png). An unknown slug answers 404 with the service's
// refusal body; tests script other pages and refusals per path.
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "service/demo_catalog.hpp"
#include "service/faults.hpp"
#include "service/feature_reply.hpp"

namespace korvendil::test_service {

namespace {

// One demo creator. The views point at string literals, so they stay valid for the whole run.
struct DemoCreator {
    std::string_view slug;
    std::string_view page;  // {0} stands for the service's origin
    std::uint32_t colour;
};

// Each page is an fmt format string, so every literal JSON brace is doubled and only {0} is
// single. The pages are formatted at run time: a stray single brace compiles and then throws when
// the page is requested. The "games" are ids of the demo catalogue's games.
constexpr std::array<DemoCreator, 2> kCreators{{
    {"atelier-halbre", R"({{
  "slug": "atelier-halbre",
  "name": "Atelier Halbre",
  "kind": "studio",
  "website_url": "https://www.atelier-halbre.example/",
  "links": [
    {{"kind": "itch", "url": "https://atelier-halbre.itch.example/"}},
    {{"kind": "mastodon", "url": "https://jeux.social.example/@halbre"}},
    {{"kind": "youtube", "url": "https://video.example/@atelierhalbre"}}
  ],
  "avatar": {{
    "medium": {{"url": "{0}/media/creators/atelier-halbre.png", "width": 256, "height": 256}},
    "small": {{"url": "{0}/media/creators/atelier-halbre.png", "width": 64, "height": 64}}
  }},
  "games": ["lanterne-des-marees", "brume-et-rouages", "petit-phare"],
  "bio": {{
    "fr": "Un petit atelier breton qui fabrique des jeux au bord de la mer.\nPhares, brumes et mécanismes : nos histoires parlent de ceux qui veillent.",
    "en": "A small Breton workshop making games by the sea.\nLighthouses, mists and clockwork: our stories are about those who keep watch."
  }}
}})",
     0x1f6f8b},
    {"maelle-corvin", R"({{
  "slug": "maelle-corvin",
  "name": "Maëlle Corvin",
  "kind": "person",
  "real_name": "Maëlle Corvin-Le Goff",
  "links": [
    {{"kind": "bluesky", "url": "https://bsky.example/profile/maelle"}},
    {{"kind": "github", "url": "https://code.example/maellecorvin"}}
  ],
  "avatar": {{"small": {{"url": "{0}/media/creators/maelle-corvin.png", "width": 64, "height": 64}}}},
  "games": ["petit-phare"],
  "bio": {{"fr": "Autrice et musicienne : elle a écrit les textes et la musique de Petit Phare."}}
}})",
     0x8b1f5a},
}};

// Compares the whole slug, case included, and returns null when none fits. The pointer leads into
// the constant array, not to the argument, so callers may pass a temporary string as both handlers
// do.
const DemoCreator* find_creator(std::string_view slug) {
    for (const auto& creator : kCreators) {
        if (creator.slug == slug) return &creator;
    }
    return nullptr;
}

void creator_page(const httplib::Request& request, httplib::Response& response, ServiceState& state,
                  const FaultRule& rule) {
    const DemoCreator* creator = find_creator(request.matches[1].str());
    if (!creator) {
        send_feature_reply(request, response, state, rule, 404,
                           R"({"error":{"code":"not_found","message":"Créateur introuvable."}})");
        return;
    }
    std::string origin = fmt::format("https://127.0.0.1:{}", state.port);
    // fmt::runtime is needed because the format string is picked by slug and is not known at
    // compile time.
    send_feature_reply(request, response, state, rule, 200, fmt::format(fmt::runtime(creator->page), origin));
}

void creator_avatar(const httplib::Request& request, httplib::Response& response, ServiceState& state,
                    const FaultRule& rule) {
    const DemoCreator* creator = find_creator(request.matches[1].str());
    // A status set by the rule wins over both outcomes: a rule with 503 gives 503 for a known slug
    // and an unknown one alike.
    response.status = rule.status.value_or(creator ? 200 : 404);
    response.set_header("Content-Type", "image/png");
    // The picture is painted anew for each request from the creator's colour. An unknown slug gets
    // an empty body, still labelled image/png, rather than the JSON refusal that creator_page
    // sends.
    send_text_body(response, state, creator ? solid_png(256, 256, creator->colour) : std::string(), rule);
}

}  // namespace

// Both patterns capture the slug as their first group, which the handlers read as matches[1]. The
// avatar path must match the addresses written in kCreators.
void add_creator_routes(RouteTable& table) {
    table.add("GET", "/api/v1/creators/([a-z0-9-]+)", creator_page);
    table.add("GET", "/media/creators/([a-z0-9-]+)\\.png", creator_avatar);
}

}  // namespace korvendil::test_service
