// The chat requests. The feed, the profile, posts and the block list answer
// with our own fictional demo lounge, French first with English beside; the
// other requests accept any JSON body and answer {}. Tests script other
// answers and the refusals per path.
#include "service/feature_reply.hpp"
#include "service/posted_items.hpp"

namespace korvendil::test_service {

namespace {

// The profile here is repeated in kDemoMe, so change both together or the two replies disagree.
// Each message's "template" is one of the codes listed under "templates", and feed_with_posted
// needs both "messages" and "templates" to stay arrays at the top level.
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

// The reply to a profile change carries a later can_change_at than the feed and kDemoMe: 2 January
// 2027 instead of 27 December 2026.
constexpr const char* kDemoProfile = R"({"profile": {"pseudonym": "Mouette", "status": "active", "locked": false,
  "can_change_at": "2027-01-02T09:00:00Z"}})";

// Answers both the block list and the blocking of a message, so the same single entry comes back
// whichever message was blocked.
constexpr const char* kDemoBlocks = R"({"blocks": [
  {"id": "7c1e9a3b5d0f42c6a8e4b2d6f0a9c3e5", "pseudonym": "Brouillard", "at": "2026-12-18T21:14:00Z"}
]})";

// The demo feed with the posted messages after its own.
std::string feed_with_posted(const ServiceState& state) {
    // The constant is parsed anew for each call, so posted messages go into a private copy and
    // never pile up from one request to the next. The members and templates pointers reach into
    // this document, which has to outlive them.
    auto document = json::parse_json_bytes(kDemoFeed);
    auto* members = document ? document->as_object() : nullptr;
    const auto* templates = document ? json::get_json_field(*document, "templates") : nullptr;
    // Text that does not parse, or has no templates array, falls back to the plain demo feed
    // instead of failing the request.
    if (members == nullptr || templates == nullptr || !templates->as_array()) return kDemoFeed;
    auto posted = posted_lounge_messages(state, *templates->as_array());
    // With nothing posted, the constant goes out byte for byte rather than parsed and written
    // again, which could change its spacing.
    if (posted.empty()) return kDemoFeed;
    // Only the array inside "messages" grows, not the member list being walked, so the loop stays
    // valid. Two posted messages after the three demo ones give five, in the order
    // posted_lounge_messages returned them.
    for (auto& [key, value] : *members) {
        if (key == "messages" && value.as_array())
            value.as_array()->insert(value.as_array()->end(), posted.begin(), posted.end());
    }
    return json::to_json_text(*document);
}

}  // namespace

void add_chat_routes(RouteTable& table) {
    // The feed needs a handler of its own because its body depends on the state at each request.
    // The routes below answer with bodies fixed when the table is filled.
    table.add("POST", "/api/v1/chat/feed",
              [](const httplib::Request& request, httplib::Response& response, ServiceState& state,
                 const FaultRule& rule) { send_feature_reply(request, response, state, rule, 200, feed_with_posted(state)); });
    table.add("POST", "/api/v1/chat/me", accepting_route(kDemoMe));
    table.add("POST", "/api/v1/chat/profile", accepting_route(kDemoProfile));
    // A post is answered with a wait of 30, whereas the feed's next_post_in stays 0.
    table.add("POST", "/api/v1/chat/messages", accepting_route(R"({"next_post_in": 30})"));
    table.add("POST", "/api/v1/chat/blocks", accepting_route(kDemoBlocks));
    table.add("POST", "/api/v1/chat/messages/[0-9a-f]{32}/block", accepting_route(kDemoBlocks));
    table.add("POST", "/api/v1/chat/messages/[0-9a-f]{32}/report", accepting_route("{}"));
    table.add("POST", "/api/v1/chat/blocks/[0-9a-f]{32}/remove", accepting_route(R"({"blocks": []})"));
    auto accepted = accepting_route("{}");
    // This pattern also matches feed, me, messages, blocks and profile, which have richer replies
    // above; only profile/delete is new here. Keep the overlap in mind when reordering, as both
    // routes fit the same path.
    table.add("POST", "/api/v1/chat/(feed|me|messages|blocks|profile|profile/delete)", accepted);
    // Takes decimal ids of any length, such as 12, which the 32-digit hexadecimal patterns above
    // refuse.
    table.add("POST", "/api/v1/chat/messages/[0-9]+/(block|report)", accepted);
    table.add("POST", "/api/v1/chat/blocks/[0-9]+/remove", accepted);
}

}  // namespace korvendil::test_service
