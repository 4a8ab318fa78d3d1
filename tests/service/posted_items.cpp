/*
 * Rebuilds reviews and lounge messages from the request log at each call. Identifiers come from a
 * post's place among posts of its kind, so they stay the same between calls as long as the log
 * keeps its earlier entries. Times do not: each item carries the moment of the call, not of the
 * post.
 */
#include "service/posted_items.hpp"

#include <time.h>

#include <array>
#include <chrono>

#include <fmt/format.h>

namespace korvendil::test_service {

namespace {

using json::JsonValue;

constexpr std::string_view kReviewsPrefix = "/api/v1/community/games/";
constexpr std::string_view kReviewsSuffix = "/reviews";
constexpr std::string_view kMessagesPath = "/api/v1/chat/messages";

// UTC time such as 2026-12-01T10:00:00Z, 20 characters, so the buffer has room to spare.
std::string rfc3339_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    std::array<char, 32> text{};
    const std::size_t size = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text.data(), size);
}

// The game a review post names, empty for any other request.
std::string_view reviewed_game(const RecordedRequest& request) {
    // The result is a view into the request's path and must not outlive the request.
    std::string_view path = request.path;
    if (request.method != "POST" || !path.starts_with(kReviewsPrefix) || !path.ends_with(kReviewsSuffix)) return {};
    path.remove_prefix(kReviewsPrefix.size());
    path.remove_suffix(kReviewsSuffix.size());
    // A game is a single path segment: ".../games/lanterne/reviews" gives lanterne, while
    // ".../games/a/b/reviews" gives an empty view.
    return path.find('/') == std::string_view::npos ? path : std::string_view();
}

// Null stands in for a missing member, so a published review has the same keys whatever the post
// left out.
JsonValue member_or_null(const JsonValue& object, std::string_view key) {
    const JsonValue* value = json::get_json_field(object, key);
    return value ? *value : json::json_null();
}

// A message id of 32 hexadecimal digits, from the post's place in the log.
std::string message_id(std::uint64_t n) { return fmt::format("{:032x}", 0xc0ffee00000000ull + n); }

// The pointer leads into the given templates. It is null for an unknown code and for an entry
// without a text.
const JsonValue* template_text(const JsonValue::Array& templates, std::string_view code) {
    for (const auto& entry : templates) {
        if (json::get_json_str(entry, "code") == code) return json::get_json_field(entry, "text");
    }
    return nullptr;
}

}  // namespace

// Counts posts by path alone, so it includes those posted_reviews leaves out for their body.
std::uint64_t posted_review_count(const ServiceState& state) {
    std::uint64_t count = 0;
    for (const auto& request : state.requests()) {
        if (!reviewed_game(request).empty()) ++count;
    }
    return count;
}

JsonValue::Array posted_reviews(const ServiceState& state, std::string_view game_id) {
    JsonValue::Array reviews;
    std::uint64_t n = 0;
    const std::string at = rfc3339_now();
    for (const auto& request : state.requests()) {
        const std::string_view game = reviewed_game(request);
        if (game.empty()) continue;
        // Numbered before the filters, because ids run across all games and unusable posts take
        // one too. If posts 1 and 3 are for this game and 2 for another, the ids here are 900001
        // and 900003.
        const std::uint64_t id = kFirstPostedReviewId + n++;
        if (game != game_id) continue;
        auto body = json::parse_json_bytes(request.body);
        if (!body || !json::get_json_str(*body, "body")) continue;
        // Inserting at the front turns the log's oldest-first order into newest first.
        reviews.insert(reviews.begin(), json::make_json_object({
                                            {"id", json::json_uint(id)},
                                            {"nickname", member_or_null(*body, "nickname")},
                                            {"rating", member_or_null(*body, "rating")},
                                            {"body", member_or_null(*body, "body")},
                                            {"language", member_or_null(*body, "language")},
                                            {"experience", member_or_null(*body, "experience")},
                                            {"published_at", json::make_json_string(at)},
                                        }));
    }
    return reviews;
}

JsonValue::Array posted_lounge_messages(const ServiceState& state, const JsonValue::Array& templates) {
    JsonValue::Array messages;
    std::uint64_t n = 0;
    const std::string at = rfc3339_now();
    for (const auto& request : state.requests()) {
        if (request.method != "POST" || request.path != kMessagesPath) continue;
        // Counted before the body is checked, so a post that is left out still uses up its number
        // and later ids do not shift.
        ++n;
        auto body = json::parse_json_bytes(request.body);
        if (!body) continue;
        const auto code = json::get_json_str(*body, "template");
        const JsonValue* text = code ? template_text(templates, *code) : nullptr;
        // Covers a missing template code, an unknown one and a template without text.
        if (text == nullptr) continue;
        std::vector<std::pair<std::string, JsonValue>> members{
            {"id", json::make_json_string(message_id(n))},
            {"author", json::make_json_string("Mouette")},
            {"mine", json::json_bool(true)},
            {"template", json::make_json_string(*code)},
            {"text", *text},
        };
        // Added only when the post names a game; the key is otherwise absent, not null.
        if (const auto game = json::get_json_str(*body, "game_id"))
            members.emplace_back("game_id", json::make_json_string(*game));
        members.emplace_back("at", json::make_json_string(at));
        messages.push_back(json::make_json_object(std::move(members)));
    }
    return messages;
}

}  // namespace korvendil::test_service
