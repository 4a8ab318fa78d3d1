/*
 * Sends a player's report of one review to the service and remembers the review's id once the
 * report is accepted. report_review checks the id, the reviews switch and the report's text, sends
 * the request without the engine lock, then takes the lock again to record the id and build the
 * view. A refusal on the way leaves the local list as it was.
 */
#include "engine_community/review_reports.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "community/local_state.hpp"
#include "community/service_reply.hpp"
#include "engine_community/community_view.hpp"
#include "engine_community/service_request.hpp"
#include "net/event_sink.hpp"
#include "store/community_state.hpp"
#include "text/free_text.hpp"
#include "text/unicode.hpp"

namespace korvendil::engine_community {

namespace {

using community::ReplyCode;
using json::JsonValue;

// Appends the id unless it is there already; true when the list changed.
bool remember_report(std::vector<std::uint64_t>& reported, std::uint64_t review_id) {
    // A repeated id keeps its old place in the list and does not count as newer.
    if (std::find(reported.begin(), reported.end(), review_id) != reported.end()) return false;
    // Drops the oldest ids so that the list ends at exactly the limit after the push, even if it
    // was over it. With a limit of 3, the list 1 2 3 4 5 shrinks to 4 5 before the new id is
    // added.
    if (reported.size() >= store::kMaxReportedReviews)
        reported.erase(reported.begin(),
                       reported.end() - static_cast<std::ptrdiff_t>(store::kMaxReportedReviews - 1));
    reported.push_back(review_id);
    return true;
}

}  // namespace

std::expected<std::string, community::CommunityRefusal> report_request_body(
    std::string_view reason, const std::optional<std::string>& details) {
    if (std::find(kReportReasons.begin(), kReportReasons.end(), reason) == kReportReasons.end())
        return std::unexpected(community::invalid_field("reason"));
    JsonValue details_value = json::json_null();
    // Blank details count as none and are sent as null, except for the reason "other", which must
    // be explained. Details that are not blank can still be refused by sanitize_text.
    if (details && !text::trim_white_space(*details).empty()) {
        auto cleaned = text::sanitize_text(*details, kMaxReportDetailsChars, true);
        if (!cleaned) return std::unexpected(community::invalid_field("details"));
        details_value = json::make_json_string(*cleaned);
    } else if (reason == "other") {
        return std::unexpected(community::invalid_field("details"));
    }
    return json::to_json_text(json::make_json_object(
        {{"reason", json::make_json_string(reason)}, {"details", std::move(details_value)}}));
}

Result<json::JsonValue> report_review(engine::Engine& engine, std::uint64_t review_id, std::string_view reason,
                                      const std::optional<std::string>& details) {
    // Refused before the lock and the request, as an error and not as a failed reply.
    if (review_id == 0 || review_id > kMaxReviewId) return fail(ErrorKind::unknown, "avis inconnu");
    {
        auto state = engine.lock();
        if (state->community_document && !state->community_document->enabled.reviews)
            return community::failure_reply(community::refusal_of(ReplyCode::disabled));
    }
    // Built before the request, so a bad reason or bad details send nothing.
    auto body = report_request_body(reason, details);
    if (!body) return community::failure_reply(body.error());

    auto answer = community_request(engine, fmt::format("/api/v1/community/reviews/{}/report", review_id), *body);
    if (!answer) return community::failure_reply(answer.error());

    JsonValue view;
    {
        auto state = engine.lock();
        // An id already in the list needs no save, but the event and the reply still follow.
        if (remember_report(state->community.reported, review_id))
            community::save_community_state(engine.config.config_dir, state->community);
        view = build_community_view(*state);
    }
    // Sent before the reply takes the view by move, and outside the lock.
    engine.emit(net::kEventCommunityUpdated, view);
    return community::ok_reply({{"community", std::move(view)}});
}

}  // namespace korvendil::engine_community
