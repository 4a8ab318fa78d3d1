/*
 * Decodes news.json into the read ids and the initialized flag, dropping list elements that
 * `is_news_id` refuses without giving up the document.
 */
#include "store/news_state.hpp"

#include "store/state_file.hpp"

namespace korvendil::store {

namespace {

using json::JsonValue;

std::optional<NewsReadState> news_state_from_json(const JsonValue& document) {
    const JsonValue* read = json::get_json_field(document, "read");
    if (!read || !read->as_array()) return std::nullopt;
    NewsReadState state;
    for (const JsonValue& element : *read->as_array()) {
        const std::string* id = element.as_string();
        if (id && is_news_id(*id)) state.read.push_back(*id);
    }
    const JsonValue* initialized = json::get_json_field(document, "initialized");
    // A missing or non-boolean flag counts as true, so {"read": []} loads as initialized, whereas
    // `default_news_read_state` is not.
    state.initialized = !(initialized && initialized->as_bool() && !*initialized->as_bool());
    return state;
}

}  // namespace

bool is_news_id(std::string_view text) {
    if (text.size() != 26) return false;
    for (char c : text) {
        bool digit = c >= '0' && c <= '9';
        // Both ranges are tested byte by byte, so lower-case letters are refused and not folded to
        // capitals.
        bool letter = c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U';
        if (!digit && !letter) return false;
    }
    return true;
}

NewsReadState default_news_read_state() { return NewsReadState{}; }

LoadOutcome<NewsReadState> read_news_state_file(const std::filesystem::path& path) {
    return read_state_value<NewsReadState>(path, news_state_from_json);
}

}  // namespace korvendil::store
