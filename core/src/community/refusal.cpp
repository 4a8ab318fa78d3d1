/*
 * Builds refusals from an HTTP status and a JSON body. The status gives a starting code, then each
 * part found in the body refines it: a known service code replaces the code, and the message and
 * field list are filled with cleaned text. Since every step falls back to what is already there, a
 * broken body still gives a usable refusal. Fixed tables decide which service codes and field
 * names get through.
 */
#include "community/refusal.hpp"

#include <array>
#include <optional>

#include "community/text_fields.hpp"
#include "text/free_text.hpp"

namespace korvendil::community {

namespace {

// Indexed by the enum's value, so the texts must stand in enum order: play_first has value 7 and
// its text is the eighth.
constexpr std::array<std::string_view, kReplyCodeCount> kReplyCodeTexts{
    "network", "invalid", "not_found", "rate_limited", "server", "blocked", "disabled", "play_first",
    "review_exists", "chat_disabled", "profiles_disabled", "profile_required", "profile_sanctioned",
    "pseudonym_locked", "duplicate_message", "own_message", "free_text_disabled", "too_many_blocks",
};
// Checks the count against the last enumerator only; the order of the texts is not checked, and a
// code added after too_many_blocks means changing this line as well.
static_assert(static_cast<std::size_t>(ReplyCode::too_many_blocks) + 1 == kReplyCodeCount,
              "every reply code has its text");

constexpr std::array<std::string_view, 21> kKnownFields{
    "score", "nickname", "body", "rating", "experience", "language", "reason",
    "details", "kind", "category", "title", "description", "steps", "expected",
    "actual", "email", "game_id", "tech", "source", "pseudonym", "template",
};

// The service codes the launcher knows, matched byte for byte.
struct KnownServiceCode {
    std::string_view service;
    ReplyCode code;
};
// Service names can differ from the page's: "community_blocked" becomes blocked, while
// "play_first" keeps its name.
constexpr std::array<KnownServiceCode, 13> kKnownServiceCodes{{
    {"community_blocked", ReplyCode::blocked},
    {"community_disabled", ReplyCode::disabled},
    {"play_first", ReplyCode::play_first},
    {"review_exists", ReplyCode::review_exists},
    {"chat_disabled", ReplyCode::chat_disabled},
    {"profiles_disabled", ReplyCode::profiles_disabled},
    {"profile_required", ReplyCode::profile_required},
    {"profile_sanctioned", ReplyCode::profile_sanctioned},
    {"pseudonym_locked", ReplyCode::pseudonym_locked},
    {"duplicate_message", ReplyCode::duplicate_message},
    {"own_message", ReplyCode::own_message},
    {"free_text_disabled", ReplyCode::free_text_disabled},
    {"too_many_blocks", ReplyCode::too_many_blocks},
}};

std::optional<ReplyCode> known_service_code(std::string_view service_code) {
    for (const auto& known : kKnownServiceCodes) {
        if (known.service == service_code) return known.code;
    }
    // An unknown code gives no value, which lets the caller keep the code taken from the status.
    return std::nullopt;
}

ReplyCode code_of_status(std::uint16_t status) {
    switch (status) {
        case 400:
        case 413:
        case 422: return ReplyCode::invalid;
        case 404: return ReplyCode::not_found;
        case 429: return ReplyCode::rate_limited;
        default: return ReplyCode::server;
    }
}

}  // namespace

// No bounds check: the code must be one of the declared enumerators.
std::string_view reply_code_text(ReplyCode code) { return kReplyCodeTexts[static_cast<std::size_t>(code)]; }

CommunityRefusal refusal_of(ReplyCode code) { return CommunityRefusal{code, {}, {}}; }

bool is_known_refusal_field(std::string_view name) {
    for (auto known : kKnownFields) {
        if (known == name) return true;
    }
    return false;
}

CommunityRefusal parse_service_refusal(std::uint16_t status, std::string_view body) {
    // Set first so that every early return below has a valid code. A 409 starts as server;
    // "play_first" in the body turns it into play_first, while an unknown code leaves server.
    CommunityRefusal refusal = refusal_of(code_of_status(status));
    auto document = json::parse_json_bytes(body);
    if (!document) return refusal;
    const json::JsonValue* error = json::get_json_field(*document, "error");
    if (!error) return refusal;

    if (auto service_code = json::get_json_str(*error, "code")) {
        if (auto known = known_service_code(*service_code)) refusal.code = *known;
    }
    // A missing or unacceptable message becomes an empty string and does not stop the fields from
    // being read.
    refusal.message = read_clean_text(json::get_json_field(*error, "message"), kMaxRefusalMessageChars, false)
                          .value_or(std::string());
    const json::JsonValue* details = json::get_json_field(*error, "details");
    const json::JsonValue* fields = details ? json::get_json_field(*details, "fields") : nullptr;
    // If "fields" is not an object, the list simply stays empty.
    if (fields && fields->as_object()) refusal.fields = read_refusal_fields(*fields->as_object(), kMaxRefusalFields);
    return refusal;
}

std::vector<RefusalField> read_refusal_fields(std::span<const json::JsonMember> members, std::size_t max_count) {
    std::vector<RefusalField> fields;
    for (const auto& member : members) {
        if (fields.size() >= max_count) break;
        // Skipped before anything is appended, so unknown names take none of the max_count places.
        if (!is_known_refusal_field(member.key)) continue;
        const std::string* value = member.value.as_string();
        std::optional<std::string> message;
        if (value) message = text::sanitize_text(*value, kMaxRefusalMessageChars, false);
        // The field is kept even without a usable message, so the page still learns which one was
        // refused.
        fields.push_back({member.key, message.value_or(std::string())});
    }
    return fields;
}

CommunityRefusal invalid_field(std::string_view field_name) {
    return CommunityRefusal{ReplyCode::invalid, {}, {RefusalField{std::string(field_name), {}}}};
}

}  // namespace korvendil::community
