// The chat requests. The feed, the profile, posts and the block list answer
// with our own fictional demo lounge, French first with English beside; the
// other requests accept any JSON body and answer {}. Tests script other
// answers and the refusals per path.
#include "service/feature_reply.hpp"

namespace korvendil::test_service {

namespace {

constexpr const char* kDemoFeed = R"({
  "enabled": true,
  "messages": [
    {"id": "5f0c2a9e41b7d3086e1f4a2c9b7d5e30", "author": "Gardienne", "mine": false, "template": "playing_game",
     "text": {"fr": "Je joue à La Lanterne des marées !", "en": "I'm playing The Tide Lantern!"},
     "game_id": "lanterne-des-marees", "at": "2026-12-20T18:02:11Z"},
    {"id": "a3d9e1c07b5f42e8916c0d3a7e5b2f14", "author": "Rouage", "mine": false, "template": "looking_for_partner",
     "text": {"fr": "Qui veut faire une partie à deux ?", "en": "Who wants to play together?"},
     "game_id": "brume-et-rouages", "at": "2026-12-20T18:05:40Z"},
    {"id": "0e7b3c5d9a1f4e6b8c2d0a4f6e8b1c3d", "author": "Mouette", "mine": true, "template": "hello",
     "text": {"fr": "Bonjour à toutes et à tous !", "en": "Hello everyone!"}, "at": "2026-12-20T18:07:03Z"}
  ],
  "templates": [
    {"code": "hello", "text": {"fr": "Bonjour à toutes et à tous !", "en": "Hello everyone!"}, "game": "none"},
    {"code": "playing_game", "text": {"fr": "Je joue à ce jeu !", "en": "I'm playing this game!"},
     "game": "required"},
    {"code": "looking_for_partner", "text": {"fr": "Qui veut faire une partie à deux ?",
     "en": "Who wants to play together?"}, "game": "optional"},
    {"code": "good_game", "text": {"fr": "Bien joué, tout le monde !", "en": "Well played, everyone!"},
     "game": "none"}
  ],
  "profile": {"pseudonym": "Mouette", "status": "active", "locked": false,
              "can_change_at": "2026-12-27T18:00:00Z"},
  "next_post_in": 0,
  "poll": 15
})";

constexpr const char* kDemoMe = R"({
  "profiles": true,
  "chat": true,
  "profile": {"pseudonym": "Mouette", "status": "active", "locked": false,
              "can_change_at": "2026-12-27T18:00:00Z"},
  "limits": {"min": 3, "max": 20, "change_days": 7}
})";

constexpr const char* kDemoProfile = R"({"profile": {"pseudonym": "Mouette", "status": "active", "locked": false,
  "can_change_at": "2027-01-02T09:00:00Z"}})";

constexpr const char* kDemoBlocks = R"({"blocks": [
  {"id": "7c1e9a3b5d0f42c6a8e4b2d6f0a9c3e5", "pseudonym": "Brouillard", "at": "2026-12-18T21:14:00Z"}
]})";

}  // namespace

void add_chat_routes(RouteTable& table) {
    table.add("POST", "/api/v1/chat/feed", accepting_route(kDemoFeed));
    table.add("POST", "/api/v1/chat/me", accepting_route(kDemoMe));
    table.add("POST", "/api/v1/chat/profile", accepting_route(kDemoProfile));
    table.add("POST", "/api/v1/chat/messages", accepting_route(R"({"next_post_in": 30})"));
    table.add("POST", "/api/v1/chat/blocks", accepting_route(kDemoBlocks));
    table.add("POST", "/api/v1/chat/messages/[0-9a-f]{32}/block", accepting_route(kDemoBlocks));
    table.add("POST", "/api/v1/chat/messages/[0-9a-f]{32}/report", accepting_route("{}"));
    table.add("POST", "/api/v1/chat/blocks/[0-9a-f]{32}/remove", accepting_route(R"({"blocks": []})"));
    auto accepted = accepting_route("{}");
    table.add("POST", "/api/v1/chat/(feed|me|messages|blocks|profile|profile/delete)", accepted);
    table.add("POST", "/api/v1/chat/messages/[0-9]+/(block|report)", accepted);
    table.add("POST", "/api/v1/chat/blocks/[0-9]+/remove", accepted);
}

}  // namespace korvendil::test_service
