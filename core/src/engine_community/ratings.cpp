/*
 * Sends a player's score, or its withdrawal, to the service and mirrors it locally once accepted.
 * set_game_rating works in three steps: under the engine lock it asks rating_gate and copies the
 * installed version, without the lock it sends the request, and under a second lock it updates,
 * saves and builds the view. The state may change between the two locks, so the second step under
 * the lock looks everything up afresh.
 */
#include "engine_community/ratings.hpp"

#include <fmt/format.h>

#include "community/local_state.hpp"
#include "community/service_reply.hpp"
#include "engine_community/community_document.hpp"
#include "engine_community/community_key.hpp"
#include "engine_community/community_view.hpp"
#include "engine_community/service_request.hpp"
#include "ids/validators.hpp"
#include "net/event_sink.hpp"

namespace korvendil::engine_community {

namespace {

using community::ReplyCode;
using json::JsonValue;

enum class RatingGate { open, disabled, play_first };

RatingGate rating_gate(const engine::EngineState& state, std::string_view game_id, bool giving_score) {
    // Tested before the play check, so switched-off ratings win for a game never played too.
    // Without a held document ratings count as switched on.
    if (state.community_document && !state.community_document->enabled.ratings) return RatingGate::disabled;
    // Taking a score back needs no play.
    if (giving_score && !has_played_game(state, game_id)) return RatingGate::play_first;
    return RatingGate::open;
}

// The summary the service sent back; none when the body is not JSON or has
// no usable "summary": the rating still counts as accepted.
std::optional<engine::GameRatings> summary_of(std::string_view reply_body) {
    auto reply = json::parse_json_bytes(reply_body);
    if (!reply) return std::nullopt;
    const JsonValue* summary = json::get_json_field(*reply, "summary");
    if (!summary) return std::nullopt;
    return parse_game_ratings(*summary);
}

}  // namespace

std::string rating_request_body(std::optional<std::uint8_t> score,
                                const std::optional<std::string>& installed_version) {
    std::vector<std::pair<std::string, JsonValue>> members;
    // The test is for a score being present, not for its value: a score of 0 is sent as 0, and
    // only a withdrawal is sent as null.
    members.emplace_back("score", score ? json::json_uint(*score) : json::json_null());
    members.emplace_back("played", json::json_bool(true));
    members.emplace_back("platform", json::make_json_string("linux"));
    if (installed_version && ids::is_valid_version(*installed_version))
        members.emplace_back("game_version", json::make_json_string(*installed_version));
    return json::to_json_text(json::make_json_object(std::move(members)));
}

Result<json::JsonValue> set_game_rating(engine::Engine& engine, std::string_view game_id,
                                        std::optional<std::uint8_t> score) {
    // The id becomes part of the request path below, so it is checked before anything else.
    TRY(engine::check_game_id(game_id));
    if (score && *score > kMaxScore) return fail(ErrorKind::unknown, "note invalide (0 à 5)");

    // Declared outside the block because the request needs it after the lock is released.
    std::optional<std::string> installed_version;
    {
        auto state = engine.lock();
        switch (rating_gate(*state, game_id, score.has_value())) {
            case RatingGate::disabled: return community::failure_reply(community::refusal_of(ReplyCode::disabled));
            case RatingGate::play_first: return community::failure_reply(community::refusal_of(ReplyCode::play_first));
            case RatingGate::open: break;
        }
        auto installed = state->library.games.find(std::string(game_id));
        if (installed != state->library.games.end()) installed_version = installed->second.version;
    }

    auto answer = community_request(engine, fmt::format("/api/v1/community/games/{}/rating", game_id),
                                    rating_request_body(score, installed_version));
    if (!answer) return community::failure_reply(answer.error());
    auto summary = summary_of(*answer);

    JsonValue view;
    {
        auto state = engine.lock();
        std::string id(game_id);
        if (score) {
            state->community.ratings[id] = *score;
        } else {
            // Erasing an id that is not there does nothing, so taking back a score never stored
            // here still succeeds.
            state->community.ratings.erase(id);
        }
        // A game the held document did not list yet gets the service's summary too.
        if (state->community_document && summary) state->community_document->games.insert_or_assign(id, *summary);
        // Saved while the lock is held, so the file and the view built next describe the same
        // ratings.
        community::save_community_state(engine.config.config_dir, state->community);
        view = build_community_view(*state);
    }
    // The event needs the view before the reply moves it away, and it goes out after the lock is
    // released.
    engine.emit(net::kEventCommunityUpdated, view);
    return community::ok_reply({{"community", std::move(view)}});
}

}  // namespace korvendil::engine_community
