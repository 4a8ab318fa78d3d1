/*
 * Turns the outcome of a presence request into either a value to show or a number of seconds to
 * wait. The HTTP status is judged first, and only a 200 has its body parsed. Within the body, a
 * wrong schema or unusable totals reject the whole document, while a bad interval, flag or
 * per-game entry is replaced or dropped on its own.
 */
#include "engine_live/presence_reply.hpp"

#include <algorithm>

#include "community/log_targets.hpp"
#include "ids/validators.hpp"
#include "log/log.hpp"

namespace korvendil::engine_live {

namespace {

using json::JsonValue;

constexpr RetryDelay kRetryNoAnswer = 60;
constexpr RetryDelay kRetryUnusable = 600;
constexpr RetryDelay kRetryRateLimited = 120;

// An unsigned count no larger than the accepted maximum.
const std::uint64_t* bounded_count(const JsonValue* value) {
    if (!value) return nullptr;
    const std::uint64_t* count = value->as_uint();
    return count && *count <= kMaxPresenceCount ? count : nullptr;
}

// An absent member and one that is not a boolean both read as false, so a feature is on only when
// the document says true.
bool bool_member(const JsonValue& document, std::string_view key) {
    const JsonValue* member = json::get_json_field(document, key);
    const bool* flag = member ? member->as_bool() : nullptr;
    return flag && *flag;
}

// A missing or non-integer interval gives 30, and others are brought into range: 5 becomes 15,
// 1000 becomes 300.
std::uint64_t interval_of(const JsonValue& document) {
    const JsonValue* member = json::get_json_field(document, "interval");
    const std::uint64_t* seconds = member ? member->as_uint() : nullptr;
    if (!seconds) return kDefaultPresenceInterval;
    return std::clamp(*seconds, kMinPresenceInterval, kMaxPresenceInterval);
}

std::expected<engine::PresenceValue, RetryDelay> value_of_document(std::string_view body) {
    auto document = json::parse_json_bytes(body);
    if (!document) return std::unexpected(kRetryUnusable);
    const JsonValue* schema = json::get_json_field(*document, "schema");
    if (!schema || !schema->as_uint() || *schema->as_uint() != 1) return std::unexpected(kRetryUnusable);

    engine::PresenceValue value;
    const JsonValue* counters = json::get_json_field(*document, "counters");
    // Absent or null counters are accepted: `value.counters` keeps its initial value and the rest
    // of the document is still read.
    if (counters && !counters->is_null()) {
        const std::uint64_t* online = bounded_count(json::get_json_field(*counters, "online"));
        const std::uint64_t* playing = bounded_count(json::get_json_field(*counters, "playing"));
        // Both totals are required once counters are present; a single one missing or above the
        // maximum refuses the whole reply.
        if (!online || !playing) return std::unexpected(kRetryUnusable);
        value.counters = json::make_json_object({
            {"online", json::json_uint(*online)},
            {"playing", json::json_uint(std::min(*playing, *online))},
            {"games", parse_presence_games(json::get_json_field(*counters, "games"))},
        });
    }
    value.interval = interval_of(*document);
    value.presence = bool_member(*document, "presence");
    value.chat = bool_member(*document, "chat");
    value.profiles = bool_member(*document, "profiles");
    value.available = true;
    return value;
}

}  // namespace

std::expected<engine::PresenceValue, RetryDelay> parse_presence_reply(const Result<net::HttpResponse>& outcome) {
    if (!outcome) return std::unexpected(kRetryNoAnswer);
    switch (outcome->status) {
        case 200: return value_of_document(outcome->body);
        case 404:
        case 405: return std::unexpected(kRetryUnusable);
        case 429: return std::unexpected(kRetryRateLimited);
        default:
            log::info(community::kLiveLogTarget, "présence : réponse {} du serveur", outcome->status);
            return std::unexpected(kRetryNoAnswer);
    }
}

json::JsonValue parse_presence_games(const json::JsonValue* games) {
    JsonValue::Object accepted;
    const JsonValue::Object* members = games ? games->as_object() : nullptr;
    if (!members) return JsonValue{std::move(accepted)};
    for (const auto& [game_id, count] : *members) {
        // The cap counts accepted entries, so skipped ones use up no place.
        if (accepted.size() == kMaxPresenceGames) break;
        const std::uint64_t* n = count.as_uint();
        if (!n || *n == 0 || *n > kMaxPresenceCount || !ids::is_valid_id(game_id)) continue;
        accepted.push_back({game_id, json::json_uint(*n)});
    }
    return JsonValue{std::move(accepted)};
}

}  // namespace korvendil::engine_live
