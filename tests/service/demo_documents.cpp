/*
 * Builds two in-memory JSON documents and wraps each one, through a single helper, as a
 * `ServedFile` with its bytes, size and entity tag. The news text is a format template completed
 * with the caller's origin, while the community text is served exactly as written. That difference
 * decides how braces must be written in each. Nothing is read from disk or kept between calls, so
 * the same origin gives the same answer.
 */
#include "service/demo_documents.hpp"

#include <fmt/format.h>

namespace korvendil::test_service {

namespace {

// Takes the size before the body is moved, since a moved-from string no longer has a dependable
// length. The tag is stored as given, so callers include the double quotes that HTTP requires
// around it.
ServedFile served(std::string body, std::string etag) {
    ServedFile file;
    file.etag = std::move(etag);
    file.size = body.size();
    file.bytes = std::move(body);
    return file;
}

constexpr const char* kNewsTemplate = R"({{
  "schema": 1,
  "items": [
    {{
      "id": "01JD8Q4Z6M2V7K9T3R5X0B1C2D",
      "published_at": "2026-11-28T09:00:00Z",
      "category": "new_game",
      "pinned": true,
      "priority": 1,
      "game_id": "lanterne-des-marees",
      "game_title": {{"fr": "La Lanterne des marées", "en": "The Tide Lantern"}},
      "title": {{"fr": "La Lanterne des marées est arrivée", "en": "The Tide Lantern has arrived"}},
      "summary": {{"fr": "Guidez les navires perdus à travers la brume.", "en": "Guide lost ships through the fog."}},
      "body": {{"fr": "Un phare, une gardienne et mille secrets.\nDisponible dès aujourd'hui.",
               "en": "A lighthouse, a keeper and a thousand secrets.\nAvailable today."}},
      "image": {{
        "medium": {{"url": "{0}/files/demo-lanterne-640.png", "width": 640, "height": 360}},
        "large": {{"url": "{0}/files/demo-lanterne-1280.png", "width": 1280, "height": 720}},
        "focus": {{"x": 0.4, "y": 0.5}},
        "shape": "wide"
      }},
      "action": {{"kind": "game"}}
    }},
    {{
      "id": "01JD8Q4Z6M2V7K9T3R5X0B1C2E",
      "published_at": "2026-11-20T14:30:00Z",
      "category": "update",
      "game_id": "brume-et-rouages",
      "title": {{"fr": "Brume et Rouages 1.2 : le mode coopératif", "en": "Mist and Cogs 1.2: co-op mode"}},
      "summary": {{"fr": "Jouez à deux sur le même écran.", "en": "Play with two on one screen."}},
      "action": {{"kind": "details"}}
    }},
    {{
      "id": "01JD8Q4Z6M2V7K9T3R5X0B1C2F",
      "published_at": "2026-11-12T08:15:00Z",
      "category": "community",
      "title": {{"fr": "Concours de captures d'écran", "en": "Screenshot contest"}},
      "body": {{"fr": "Partagez vos plus belles vues jusqu'à la fin du mois.",
               "en": "Share your finest views until the end of the month."}},
      "action": {{"kind": "link", "url": "{0}/concours/", "label": {{"fr": "Participer", "en": "Take part"}}}}
    }}
  ]
}}
)";

// Braces are single here because no formatting is applied. The rankings are written by hand, so
// keep them in step with the figures: the counts add up to 32 for `lanterne-des-marees` and 31 for
// `brume-et-rouages`, which is their order in `most_rated`.
constexpr const char* kCommunityDocument = R"({
  "schema": 1,
  "enabled": {"ratings": true, "reviews": true, "feedback": true, "creators": true},
  "games": {
    "brume-et-rouages": {"distribution": [1, 0, 2, 5, 9, 14], "reviews": 6},
    "lanterne-des-marees": {"distribution": [0, 0, 1, 3, 7, 21], "reviews": 11},
    "petit-phare": {"reviews": 2}
  },
  "rankings": {
    "top_rated": ["lanterne-des-marees", "brume-et-rouages"],
    "most_rated": ["lanterne-des-marees", "brume-et-rouages"],
    "favorites": ["lanterne-des-marees"],
    "new_top_rated": ["lanterne-des-marees"],
    "popular": ["brume-et-rouages", "lanterne-des-marees"],
    "most_played": ["brume-et-rouages", "petit-phare", "lanterne-des-marees"],
    "method": {"prior_weight": 10, "prior_mean": 3.2, "favorites_min_votes": 20}
  },
  "generated_at": "2026-12-01T06:00:00Z"
}
)";

}  // namespace

// The tag is fixed, so change it along with the text: a client that compares tags would otherwise
// keep its old copy.
ServedFile demo_news_document(const std::string& origin) {
    return served(fmt::format(kNewsTemplate, origin), "\"actualites-demo-1\"");
}

ServedFile demo_community_document() { return served(kCommunityDocument, "\"communaute-demo-1\""); }

}  // namespace korvendil::test_service
