// The records of the service's chat replies, read entry by entry for the
// page: messages, templates, the player's profile, blocked players and the
// pseudonym limits. Every text is cleaned first; an unusable entry is dropped
// and an unusable optional member takes its default. Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace korvendil::engine_live {

// Most elements of each list that are looked at.
inline constexpr std::size_t kMaxChatMessages = 50;
inline constexpr std::size_t kMaxChatTemplates = 40;
inline constexpr std::size_t kMaxChatBlocks = 500;

// Exactly 32 bytes of 0-9 and a-f: message and block ids.
bool is_hex32_id(std::string_view text);
// 1 to 40 bytes of a-z, 0-9 and '_'.
bool is_template_code(std::string_view text);
// "spam", "insult", "inappropriate", "impersonation" or "other", exactly.
bool is_chat_report_reason(std::string_view text);

// A string cleaned by `sanitize_text` on one line, at most `max_chars`.
std::optional<std::string> read_clean_line(const json::JsonValue* value, std::size_t max_chars);
// {fr, en} of a chat text; `en` is a copy of `fr` when unusable; none
// without a usable `fr`.
std::optional<json::JsonValue> read_chat_text(const json::JsonValue* value);
// A string of at most 30 bytes of A-Z, a-z, 0-9, '-', ':', '.', '+' (empty
// allowed), passed on unchanged, not checked as a date.
std::optional<std::string> read_timestamp_text(const json::JsonValue* value);

// {id, author, mine, template, text, game_id, at}, or none.
std::optional<json::JsonValue> parse_chat_message(const json::JsonValue& element);
// {code, text, game}, game "required", "none" or "optional"; or none.
std::optional<json::JsonValue> parse_chat_template(const json::JsonValue& element);
// {pseudonym, status, suspended_until, locked, can_change_at}, or null when
// the member is absent or null or its pseudonym is unusable.
json::JsonValue parse_chat_profile(const json::JsonValue* value);
// {id, pseudonym, at}, or none.
std::optional<json::JsonValue> parse_blocked_player(const json::JsonValue& element);
// {min, max, change_days}, each capped (40, 40, 365) or defaulted (3, 20, 7).
json::JsonValue chat_limits(const json::JsonValue* value);

// The records of the first `max_elements` elements of an array member, in
// order, unusable ones skipped; empty when the member is no array.
using RecordParser = std::function<std::optional<json::JsonValue>(const json::JsonValue&)>;
json::JsonValue read_record_list(const json::JsonValue* value, std::size_t max_elements, const RecordParser& parse);

// Seconds before the next post: an unsigned integer capped at 3600, else 0.
std::uint64_t read_next_post_in(const json::JsonValue* value);
// Polling interval: an unsigned integer kept within 5 to 120, else 10.
std::uint64_t read_poll_interval(const json::JsonValue* value);

}  // namespace korvendil::engine_live
