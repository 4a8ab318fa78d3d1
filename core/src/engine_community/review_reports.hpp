// Reports of a published review, by any player, for one of six reasons.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "community/refusal.hpp"
#include "engine/engine.hpp"
#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine_community {

// Why a review is reported, in the order the page lists them.
inline constexpr std::array<std::string_view, 6> kReportReasons{
    "spam", "insult", "inappropriate", "impersonation", "personal_data", "other"};

// Highest review id the service hands out.
inline constexpr std::uint64_t kMaxReviewId = 1000000000000;
// Longest report details, in characters.
inline constexpr std::size_t kMaxReportDetailsChars = 500;

// The report request {reason, details} as compact JSON after its checks: the
// reason must be one of the six (else `invalid` naming `reason`); details
// that are not blank are cleaned (at most 500 characters, several lines, else
// `invalid` naming `details`); blank or absent details are null, and refused
// with the reason "other", which needs them.
std::expected<std::string, community::CommunityRefusal> report_request_body(
    std::string_view reason, const std::optional<std::string>& details);

// Reports the review. An id outside 1 to 10^12 is unknown "avis inconnu";
// reviews switched off give `disabled`; a refused reason or details their
// `invalid` reply; a refusal of the service its failed reply. On success the
// id joins the reported list once (the oldest of 1000 making room), the list
// is saved when it changed, "community-updated" is sent and the reply is
// {ok: true, community: view}.
Result<json::JsonValue> report_review(engine::Engine& engine, std::uint64_t review_id, std::string_view reason,
                                      const std::optional<std::string>& details);

}  // namespace korvendil::engine_community
