// Why a community or chat request did not succeed, read from the service's
// refusal body and its HTTP status. The page receives the reply code and the
// cleaned texts as data; a refusal never becomes a rejected command.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace korvendil::community {

// The codes a refusal (and a failed reply) may carry; never a free text.
enum class ReplyCode : std::uint8_t {
    network, invalid, not_found, rate_limited, server, blocked, disabled, play_first,
    review_exists, chat_disabled, profiles_disabled, profile_required, profile_sanctioned,
    pseudonym_locked, duplicate_message, own_message, free_text_disabled, too_many_blocks,
};
inline constexpr std::size_t kReplyCodeCount = 18;

// "network", "invalid", … as the page reads them.
std::string_view reply_code_text(ReplyCode code);

// Longest service message kept, in characters; a longer one is dropped.
inline constexpr std::size_t kMaxRefusalMessageChars = 300;
// Most (field, message) pairs a refusal carries.
inline constexpr std::size_t kMaxRefusalFields = 20;

struct RefusalField {
    std::string name;     // one of the known field names
    std::string message;  // cleaned, possibly empty

    friend bool operator==(const RefusalField&, const RefusalField&) = default;
};

struct CommunityRefusal {
    ReplyCode code = ReplyCode::server;
    std::string message;  // the service's cleaned explanation, possibly empty
    std::vector<RefusalField> fields;

    friend bool operator==(const CommunityRefusal&, const CommunityRefusal&) = default;
};

// A refusal of that code with no message and no fields (a network failure,
// a switched-off feature, an answer the operation cannot use).
CommunityRefusal refusal_of(ReplyCode code);

// Whether the name is one of the 21 field names a refusal may carry.
bool is_known_refusal_field(std::string_view name);

// The refusal of a non-2xx answer. A known service code in the body decides
// the reply code; otherwise the status does (400, 413, 422: invalid; 404:
// not_found; 429: rate_limited; anything else: server). A body that is not
// JSON, or has no "error", yields a refusal from the status alone. Never fails.
CommunityRefusal parse_service_refusal(std::uint16_t status, std::string_view body);

// The pairs of the service's "fields" object, in its order: unknown names are
// skipped (and not counted); a value that is not an acceptable text gives an
// empty message; at most `max_count` pairs.
std::vector<RefusalField> read_refusal_fields(std::span<const json::JsonMember> members, std::size_t max_count);

// The local refusal of one request member: invalid, no message, the one field.
CommunityRefusal invalid_field(std::string_view field_name);

}  // namespace korvendil::community
