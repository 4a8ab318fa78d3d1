/*
 * Turns untrusted JSON from the service into records with a fixed set of members for the page.
 * Small readers each handle one kind of value and answer none or a default when it is missing or
 * has the wrong type; the record parsers combine them and decide which members are essential.
 * `read_record_list` applies such a parser to an array and leaves out what it rejects, so one bad
 * entry does not cost the rest of the list. The functions share no state, and the three id, code
 * and reason checks also serve chat.cpp for arguments coming from the page.
 */
#include "engine_live/chat_records.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "ids/validators.hpp"
#include "text/free_text.hpp"

namespace korvendil::engine_live {

namespace {

using json::JsonValue;

// Limits named Chars are handed to `sanitize_text` as character counts; those named Bytes are
// compared with the raw size of the string.
constexpr std::size_t kChatTextChars = 120;
constexpr std::size_t kPseudonymChars = 20;
constexpr std::size_t kAuthorChars = 20;
constexpr std::size_t kMaxTimestampBytes = 30;
constexpr std::size_t kMaxTemplateBytes = 40;

constexpr std::array<std::string_view, 5> kReportReasons{"spam", "insult", "inappropriate", "impersonation", "other"};

JsonValue text_or_null(std::optional<std::string> text) {
    return text ? json::make_json_string(*text) : json::json_null();
}

bool bool_or_false(const JsonValue& record, std::string_view key) {
    return json::get_json_bool(record, key).value_or(false);
}

// The source text when it is exactly one of `words`, else `fallback`.
std::string word_or(const JsonValue& record, std::string_view key, std::initializer_list<std::string_view> words,
                    std::string_view fallback) {
    // The match is exact, including case: with the words "required" and "none", a value of
    // "Required" gives the fallback "optional".
    auto value = json::get_json_str(record, key);
    if (value && std::find(words.begin(), words.end(), *value) != words.end()) return std::string(*value);
    return std::string(fallback);
}

// A number that is too large is lowered to the cap, while a missing or unsuitable value takes the
// fallback. With cap 3600 and fallback 0, 5000 gives 3600 and "12" as a string gives 0.
std::uint64_t capped(const JsonValue* value, std::uint64_t cap, std::uint64_t fallback) {
    const auto* number = value ? value->as_uint() : nullptr;
    return number ? std::min(*number, cap) : fallback;
}

}  // namespace

bool is_hex32_id(std::string_view text) {
    // Upper-case digits are refused, not converted, so an id has one spelling only.
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_template_code(std::string_view text) {
    // The empty test is needed because `all_of` is true for an empty range.
    return !text.empty() && text.size() <= kMaxTemplateBytes && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
           });
}

bool is_chat_report_reason(std::string_view text) {
    return std::find(kReportReasons.begin(), kReportReasons.end(), text) != kReportReasons.end();
}

std::optional<std::string> read_clean_line(const JsonValue* value, std::size_t max_chars) {
    // A null pointer, which stands for an absent member, and a value that is no string both end as
    // none, so callers can pass a field lookup straight in.
    const auto* text = value ? value->as_string() : nullptr;
    if (!text) return std::nullopt;
    return text::sanitize_text(*text, max_chars, false);
}

std::optional<JsonValue> read_chat_text(const JsonValue* value) {
    if (!value || !value->as_object()) return std::nullopt;
    auto fr = read_clean_line(json::get_json_field(*value, "fr"), kChatTextChars);
    if (!fr) return std::nullopt;
    auto en = read_clean_line(json::get_json_field(*value, "en"), kChatTextChars);
    // French is the required text and English the optional one: {"en": "Hi"} alone is rejected,
    // while {"fr": "Salut"} gives "Salut" for both.
    if (!en) en = *fr;
    return json::make_json_object({{"fr", json::make_json_string(*fr)}, {"en", json::make_json_string(*en)}});
}

std::optional<std::string> read_timestamp_text(const JsonValue* value) {
    const auto* text = value ? value->as_string() : nullptr;
    if (!text || text->size() > kMaxTimestampBytes) return std::nullopt;
    // `all_of` also accepts an empty string, which is therefore passed on as text and not turned
    // into null.
    bool allowed = std::all_of(text->begin(), text->end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
               c == '.' || c == '+';
    });
    if (!allowed) return std::nullopt;
    return *text;
}

// Id, author, template and text are essential, and failing any of them drops the message. The
// members "mine", "game_id" and "at" are optional and fall back to false or null.
std::optional<JsonValue> parse_chat_message(const JsonValue& element) {
    auto id = json::get_json_str(element, "id");
    if (!id || !is_hex32_id(*id)) return std::nullopt;
    auto author = read_clean_line(json::get_json_field(element, "author"), kAuthorChars);
    if (!author) return std::nullopt;
    auto code = json::get_json_str(element, "template");
    if (!code || !is_template_code(*code)) return std::nullopt;
    auto text = read_chat_text(json::get_json_field(element, "text"));
    if (!text) return std::nullopt;
    auto game_id = json::get_json_str(element, "game_id");
    // An invalid game id costs only the link to the game; the message itself is kept.
    JsonValue game = game_id && ids::is_valid_id(*game_id) ? json::make_json_string(*game_id) : json::json_null();
    return json::make_json_object({
        {"id", json::make_json_string(*id)},
        {"author", json::make_json_string(*author)},
        {"mine", json::json_bool(bool_or_false(element, "mine"))},
        {"template", json::make_json_string(*code)},
        {"text", std::move(*text)},
        {"game_id", std::move(game)},
        {"at", text_or_null(read_timestamp_text(json::get_json_field(element, "at")))},
    });
}

std::optional<JsonValue> parse_chat_template(const JsonValue& element) {
    auto code = json::get_json_str(element, "code");
    if (!code || !is_template_code(*code)) return std::nullopt;
    auto text = read_chat_text(json::get_json_field(element, "text"));
    if (!text) return std::nullopt;
    // An unknown or missing "game" becomes "optional", so the template stays in the list.
    return json::make_json_object({
        {"code", json::make_json_string(*code)},
        {"text", std::move(*text)},
        {"game", json::make_json_string(word_or(element, "game", {"required", "none"}, "optional"))},
    });
}

JsonValue parse_chat_profile(const JsonValue* value) {
    if (!value || value->is_null()) return json::json_null();
    // The pseudonym is the one essential member: without it the whole profile is null, whatever
    // the status or dates say.
    auto pseudonym = read_clean_line(json::get_json_field(*value, "pseudonym"), kPseudonymChars);
    if (!pseudonym) return json::json_null();
    return json::make_json_object({
        {"pseudonym", json::make_json_string(*pseudonym)},
        {"status", json::make_json_string(word_or(*value, "status", {"banned", "suspended"}, "active"))},
        {"suspended_until", text_or_null(read_timestamp_text(json::get_json_field(*value, "suspended_until")))},
        {"locked", json::json_bool(bool_or_false(*value, "locked"))},
        {"can_change_at", text_or_null(read_timestamp_text(json::get_json_field(*value, "can_change_at")))},
    });
}

// The id kept here is the one that `chat_unblock` puts in its path, so an entry without a valid id
// could not be unblocked and is dropped.
std::optional<JsonValue> parse_blocked_player(const JsonValue& element) {
    auto id = json::get_json_str(element, "id");
    if (!id || !is_hex32_id(*id)) return std::nullopt;
    auto pseudonym = read_clean_line(json::get_json_field(element, "pseudonym"), kPseudonymChars);
    if (!pseudonym) return std::nullopt;
    return json::make_json_object({
        {"id", json::make_json_string(*id)},
        {"pseudonym", json::make_json_string(*pseudonym)},
        {"at", text_or_null(read_timestamp_text(json::get_json_field(element, "at")))},
    });
}

JsonValue chat_limits(const JsonValue* value) {
    const JsonValue* limits = value && value->as_object() ? value : nullptr;
    // When `limits` is absent or no object, each lookup gives null and so its default. Members are
    // read separately: {"max": 100} gives min 3, max 40 and change_days 7.
    auto member = [limits](std::string_view key) { return limits ? json::get_json_field(*limits, key) : nullptr; };
    return json::make_json_object({
        {"min", json::json_uint(capped(member("min"), 40, 3))},
        {"max", json::json_uint(capped(member("max"), 40, 20))},
        {"change_days", json::json_uint(capped(member("change_days"), 365, 7))},
    });
}

JsonValue read_record_list(const JsonValue* value, std::size_t max_elements, const RecordParser& parse) {
    JsonValue::Array records;
    const auto* elements = value ? value->as_array() : nullptr;
    if (!elements) return json::json_array();
    // The bound counts elements examined, not records kept. With 60 messages and a bound of 50,
    // five unusable ones among the first 50 leave 45 records; the last ten are not tried in their
    // place.
    std::size_t looked_at = std::min(elements->size(), max_elements);
    for (std::size_t i = 0; i < looked_at; ++i) {
        if (auto record = parse((*elements)[i])) records.push_back(std::move(*record));
    }
    return json::json_array(std::move(records));
}

std::uint64_t read_next_post_in(const JsonValue* value) { return capped(value, 3600, 0); }

std::uint64_t read_poll_interval(const JsonValue* value) {
    const auto* number = value ? value->as_uint() : nullptr;
    // Unlike `capped` this has a lower bound too, so a small answer cannot make the page poll too
    // fast: 2 gives 5, 300 gives 120, and a missing value gives 10.
    return number ? std::clamp<std::uint64_t>(*number, 5, 120) : 10;
}

}  // namespace korvendil::engine_live
