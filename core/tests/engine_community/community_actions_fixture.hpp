// An engine for the community actions: a scripted transport, a game the
// player played (and one installed), and a community document to switch
// features off.
#pragma once

#include <memory>
#include <string>

#include "engine_live/live_fixture.hpp"
#include "json/json.hpp"

namespace korvendil::community_testing {

inline constexpr const char* kPlayed = "lumen-drift";      // launched from this launcher
inline constexpr const char* kInstalled = "petit-phare";   // installed, played, version 1.2.0
inline constexpr const char* kNeverPlayed = "brume";

inline engine::EngineState played_state() {
    engine::EngineState state;
    state.community.played.push_back(kPlayed);
    store::InstalledGame game;
    game.game_id = kInstalled;
    game.version = "1.2.0";
    game.last_played_at = "2026-12-01T10:00:00Z";
    state.library.games.emplace(kInstalled, game);
    return state;
}

inline engine::CommunityDocument document(bool ratings, bool reviews) {
    engine::CommunityDocument document;
    document.enabled.ratings = ratings;
    document.enabled.reviews = reviews;
    return document;
}

struct ActionHarness {
    explicit ActionHarness(engine::EngineState state = played_state()) : live(client, std::move(state)) {}

    engine::Engine& engine() { return *live.engine; }
    // The request bodies the transport was asked to send, in order.
    std::vector<std::string> sent_bodies() const {
        std::vector<std::string> bodies;
        for (const auto& call : client->calls()) bodies.push_back(call.body);
        return bodies;
    }
    std::size_t community_events() const {
        std::size_t count = 0;
        for (const auto& [kind, payload] : live.events.events()) count += kind == 6 ? 1 : 0;
        return count;
    }

    std::shared_ptr<live_testing::ScriptedClient> client = std::make_shared<live_testing::ScriptedClient>();
    live_testing::LiveHarness live;
};

inline std::string text(const Result<json::JsonValue>& reply) {
    return reply ? json::to_json_text(*reply) : "error: " + reply.error().message;
}

// The reply code of a failed reply, "ok" for a success.
inline std::string reply_code(const Result<json::JsonValue>& reply) {
    if (!reply) return "error";
    if (json::get_json_bool(*reply, "ok") == true) return "ok";
    const json::JsonValue* error = json::get_json_field(*reply, "error");
    auto code = error ? json::get_json_str(*error, "code") : std::nullopt;
    return code ? std::string(*code) : "?";
}

}  // namespace korvendil::community_testing
