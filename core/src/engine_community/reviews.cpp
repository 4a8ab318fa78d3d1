/*
 * Turns the page's review form into a request to the service and keeps the local record of what
 * was published. Submitting locks the engine to check that the game may be reviewed and to read
 * the stored score, validates the form and sends the request unlocked, then locks again to record,
 * save and build the view. Withdrawing asks the service first and touches the local record only
 * once that went through. Both send the community event after the lock is released.
 */
#include "engine_community/reviews.hpp"

#include <array>
#include <algorithm>

#include <fmt/format.h>

#include "community/local_state.hpp"
#include "community/service_reply.hpp"
#include "community/text_fields.hpp"
#include "engine_community/community_key.hpp"
#include "engine_community/community_view.hpp"
#include "engine_community/ratings.hpp"
#include "engine_community/service_request.hpp"
#include "net/event_sink.hpp"

namespace korvendil::engine_community {

namespace {

using community::CommunityRefusal;
using community::ReplyCode;
using json::JsonValue;

constexpr std::array<std::string_view, 3> kPlatforms{"windows", "linux", "steamdeck"};
constexpr std::array<std::string_view, 4> kPlaytimes{"lt1h", "1to5h", "5to20h", "gt20h"};

// The result views the caller's text, not the table entry, so it lives as long as that text. An
// absent text gives none, just like an unlisted one.
template <std::size_t N>
std::optional<std::string_view> one_of(const std::array<std::string_view, N>& values,
                                       std::optional<std::string_view> text) {
    if (!text || std::find(values.begin(), values.end(), *text) == values.end()) return std::nullopt;
    return text;
}

// The view points into the string held by `value`, which must outlive it.
std::optional<std::string_view> text_of(const JsonValue& value) {
    if (const auto* text = value.as_string()) return std::string_view(*text);
    return std::nullopt;
}

// Only a string is passed on to be judged: a missing language or the number 3 becomes "fr", while
// "de" is returned as it is and refused in read_review_form.
std::string read_language(const JsonValue& review) {
    const JsonValue* language = json::get_json_field(review, "language");
    if (!language || !language->as_string()) return "fr";
    return *language->as_string();  // checked by the caller
}

// The accepted experience members, or none when one is refused.
std::optional<JsonValue> read_experience(const JsonValue& review) {
    // Two empty results differ here: JSON null means no experience was given and the form goes on,
    // nullopt means a member was refused and read_review_form stops. One bad member refuses the
    // whole object, so {platform: "windows", playtime: "2h"} is not trimmed to its platform.
    const JsonValue* experience = json::get_json_field(review, "experience");
    if (!experience || experience->is_null()) return json::json_null();
    if (!experience->as_object()) return std::nullopt;
    std::vector<std::pair<std::string, JsonValue>> accepted;
    const JsonValue* platform = json::get_json_field(*experience, "platform");
    if (platform && !platform->is_null()) {
        auto value = review_platform_value(text_of(*platform));
        if (!value) return std::nullopt;
        accepted.emplace_back("platform", json::make_json_string(*value));
    }
    const JsonValue* playtime = json::get_json_field(*experience, "playtime");
    if (playtime && !playtime->is_null()) {
        auto value = review_playtime_value(text_of(*playtime));
        if (!value) return std::nullopt;
        accepted.emplace_back("playtime", json::make_json_string(*value));
    }
    const JsonValue* controller = json::get_json_field(*experience, "controller");
    if (controller && !controller->is_null()) {
        // Tests that a boolean is there, not that it is true: `controller: false` is an answer and
        // is kept.
        if (!controller->as_bool()) return std::nullopt;
        accepted.emplace_back("controller", json::json_bool(*controller->as_bool()));
    }
    // An object whose members are all null or unknown comes out as null, the same as no
    // experience.
    if (accepted.empty()) return json::json_null();
    return json::make_json_object(std::move(accepted));
}

JsonValue failed(ReplyCode code) { return community::failure_reply(community::refusal_of(code)); }

// The review id the service named; none when its answer does not name one.
std::optional<std::uint64_t> new_review_id(std::string_view reply_body) {
    // The service has already accepted the review when this runs, so an unreadable answer or an id
    // of 0 is no failure: submit_review merely skips the local record.
    auto reply = json::parse_json_bytes(reply_body);
    if (!reply) return std::nullopt;
    const JsonValue* id = json::get_json_field(*reply, "id");
    if (!id || !id->as_uint() || *id->as_uint() == 0) return std::nullopt;
    return *id->as_uint();
}

}  // namespace

std::optional<std::string_view> review_platform_value(std::optional<std::string_view> text) {
    return one_of(kPlatforms, text);
}

std::optional<std::string_view> review_playtime_value(std::optional<std::string_view> text) {
    return one_of(kPlaytimes, text);
}

std::expected<ReviewForm, CommunityRefusal> read_review_form(const JsonValue& review) {
    // The last two arguments say whether several lines are allowed and whether the member is
    // required.
    auto nickname = community::read_text_field(review, "nickname", kMinNicknameChars, kMaxReviewNicknameChars,
                                               false, true);
    if (!nickname) return std::unexpected(std::move(nickname.error()));
    auto body = community::read_text_field(review, "body", kMinReviewBodyChars, kMaxReviewBodyChars, true, true);
    if (!body) return std::unexpected(std::move(body.error()));
    std::string language = read_language(review);
    if (language != "fr" && language != "en") return std::unexpected(community::invalid_field("language"));
    auto experience = read_experience(review);
    if (!experience) return std::unexpected(community::invalid_field("experience"));
    // A required member that passed always holds a text.
    return ReviewForm{std::move(**nickname), std::move(**body), std::move(language), std::move(*experience)};
}

std::string review_request_body(const ReviewForm& form, std::optional<std::uint8_t> rating) {
    return json::to_json_text(json::make_json_object({
        {"nickname", json::make_json_string(form.nickname)},
        {"body", json::make_json_string(form.body)},
        {"rating", rating ? json::json_uint(*rating) : json::json_null()},
        {"experience", form.experience},
        {"language", json::make_json_string(form.language)},
    }));
}

Result<json::JsonValue> submit_review(engine::Engine& engine, std::string_view game_id,
                                      const json::JsonValue& review) {
    TRY(engine::check_game_id(game_id));
    std::string id(game_id);
    std::optional<std::uint8_t> rating;
    {
        auto state = engine.lock();
        // With no community document loaded the check passes: only a document that says so
        // switches reviews off.
        if (state->community_document && !state->community_document->enabled.reviews)
            return failed(ReplyCode::disabled);
        if (!has_played_game(*state, game_id)) return failed(ReplyCode::play_first);
        // The score is copied out under the lock; a change made while the request is under way
        // does not alter the review being sent.
        auto score = state->community.ratings.find(id);
        if (score != state->community.ratings.end()) rating = score->second;
    }
    auto form = read_review_form(review);
    if (!form) return community::failure_reply(form.error());

    auto answer = community_request(engine, fmt::format("/api/v1/community/games/{}/reviews", game_id),
                                    review_request_body(*form, rating));
    if (!answer) return community::failure_reply(answer.error());
    auto review_id = new_review_id(*answer);

    JsonValue view;
    {
        auto state = engine.lock();
        // A record already stored for the game is replaced. Without an id nothing is recorded, but
        // the nickname below is still remembered and saved.
        if (review_id) state->community.reviews[id] = store::ReviewRecord{*review_id, engine.time.rfc3339_now()};
        state->community.nickname = form->nickname;
        community::save_community_state(engine.config.config_dir, state->community);
        view = build_community_view(*state);
    }
    engine.emit(net::kEventCommunityUpdated, view);
    return community::ok_reply({{"community", std::move(view)}});
}

Result<json::JsonValue> withdraw_review(engine::Engine& engine, std::string_view game_id, bool remove_rating) {
    TRY(engine::check_game_id(game_id));
    std::string id(game_id);
    // The service is asked before the local record goes: a refusal returns here with the record
    // kept, so the withdrawal can be tried again.
    if (current_community_key(engine)) {
        auto answer =
            community_request(engine, fmt::format("/api/v1/community/games/{}/reviews/withdraw", game_id), "{}");
        if (!answer) return community::failure_reply(answer.error());
    }
    bool rated = false;
    {
        auto state = engine.lock();
        state->community.reviews.erase(id);
        community::save_community_state(engine.config.config_dir, state->community);
        rated = state->community.ratings.contains(id);
    }

    std::optional<Result<JsonValue>> rating_failure;
    if (remove_rating && rated) {
        auto removal = set_game_rating(engine, game_id, std::nullopt);
        // Taking the score back can fail in two shapes: an error result, or a reply whose `ok` is
        // not true. Either is kept whole and returned after the event. `ok` points into `removal`,
        // so it is read before the move.
        const JsonValue* ok = removal ? json::get_json_field(*removal, "ok") : nullptr;
        if (!ok || !ok->as_bool() || !*ok->as_bool()) rating_failure = std::move(removal);
    }

    // The withdrawal itself went through, so the page learns of it even when
    // taking the score back failed.
    JsonValue view = community_view(engine);
    engine.emit(net::kEventCommunityUpdated, view);
    if (rating_failure) return std::move(*rating_failure);
    return community::ok_reply({{"community", std::move(view)}});
}

}  // namespace korvendil::engine_community
