// The reviews-page reader on any bytes: it must not crash, leak or hang, and
// what it gives the page must keep its bounds: at most 50 entries, each with
// its id, a clean body and a valid time, and page numbers in their ranges.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine_community/reviews_page.hpp"
#include "ids/validators.hpp"
#include "json/json.hpp"

namespace {

using korvendil::json::JsonValue;

// Empty text fails. The loop reads unsigned chars because, where char is signed, UTF-8 bytes from
// 0x80 up would be negative and fail the test against 0x20; as it is, "é" (0xC3 0xA9) passes. A
// carriage return fails even when multi_line is true.
bool clean_line(std::string_view text, bool multi_line) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (c == '\n' || c == '\t') {
            if (!multi_line) return false;
        } else if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

void check_entry(const JsonValue& entry) {
    using namespace korvendil;
    auto id = json::get_json_uint(entry, "id");
    auto body = json::get_json_str(entry, "body");
    auto published_at = json::get_json_str(entry, "published_at");
    auto language = json::get_json_str(entry, "language");
    if (!id || *id == 0 || !body || !clean_line(*body, true)) __builtin_trap();
    if (!published_at || !ids::is_valid_utc_timestamp(*published_at)) __builtin_trap();
    // An empty optional differs from both strings, so a missing language traps too.
    if (language != "fr" && language != "en") __builtin_trap();
    // A null pointer means the member is absent, which traps; a JSON null is a legal value.
    // Rating, nickname and reply must therefore be present even when they hold nothing.
    const JsonValue* rating = json::get_json_field(entry, "rating");
    if (!rating || !(rating->is_null() || (rating->as_uint() && *rating->as_uint() <= 5))) __builtin_trap();
    const JsonValue* nickname = json::get_json_field(entry, "nickname");
    if (!nickname || !(nickname->is_null() || (nickname->as_string() && clean_line(*nickname->as_string(), false))))
        __builtin_trap();
    const JsonValue* reply = json::get_json_field(entry, "reply");
    if (!reply) __builtin_trap();
    // A null reply has nothing more to check; any other needs both a valid time and one of the
    // three roles.
    if (!reply->is_null()) {
        auto at = json::get_json_str(*reply, "at");
        auto as = json::get_json_str(*reply, "as");
        if (!at || !ids::is_valid_utc_timestamp(*at)) __builtin_trap();
        if (as != "team" && as != "founder" && as != "creator") __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvendil;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto page = engine_community::parse_reviews_page(text);
    if (!page) return 0;
    const auto* reviews = json::get_json_field(*page, "reviews")->as_array();
    if (!reviews || reviews->size() > engine_community::kMaxReviewsPerPage) __builtin_trap();
    for (const auto& entry : *reviews) check_entry(entry);
    auto number = json::get_json_uint(*page, "page");
    auto pages = json::get_json_uint(*page, "pages");
    auto total = json::get_json_uint(*page, "total");
    // The trap does not return, so the next line can dereference number. Page 3 of 2 traps there,
    // and as the number is at least 1, so is the page count, even when the list is empty.
    if (!number || *number < 1 || *number > engine_community::kMaxReviewsPageNumber) __builtin_trap();
    if (!pages || *pages < *number || *pages > 100000) __builtin_trap();
    if (!total || *total > 1000000000) __builtin_trap();
    // What the page receives reads back as the same value.
    auto again = json::parse_json(json::to_json_text(*page));
    if (!again || !json::json_values_equal(*again, *page)) __builtin_trap();
    return 0;
}
