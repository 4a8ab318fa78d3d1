/*
 * Writes the catalogue's text while recording where each game lies in it. Games are serialised one
 * by one into a single buffer, and finishing wraps the other members around them in key order,
 * then shifts the recorded spans to fit the complete text.
 */
#include "engine/internal/catalog_writer.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace korvendil::engine::internal {

namespace {

constexpr std::string_view kGamesKey = "games";

// Appends `"key":`, after a comma unless it is the object's first member.
void append_key(std::string& out, std::string_view key) {
    if (out.back() != '{') out.push_back(',');
    json::serialize_json_string(out, key);
    out.push_back(':');
}

}  // namespace

CatalogWriter::CatalogWriter(std::size_t expected_bytes) { text_.reserve(expected_bytes); }

void CatalogWriter::add_game(const json::JsonValue& game) {
    if (!games_.empty()) text_.push_back(',');
    // Taken after the comma, so the span covers the game's text alone.
    const std::size_t offset = text_.size();
    json::serialize_json_in_key_order(game, text_);
    games_.push_back({offset, text_.size() - offset});
}

CatalogDocument CatalogWriter::finish(json::JsonValue::Object members) {
    auto by_key = [](const json::JsonMember& a, const json::JsonMember& b) { return a.key < b.key; };
    // `members` must not contain "games" itself: it would sort into the tail and appear twice.
    // Members a and z give `{"a":…,"games":[` as head and `],"z":…}` as tail.
    std::stable_sort(members.begin(), members.end(), by_key);
    // The members before "games" go in front of the games' text, the others after it.
    auto games_at = std::lower_bound(members.begin(), members.end(), kGamesKey,
                                     [](const json::JsonMember& m, std::string_view key) { return m.key < key; });
    std::string head = "{";
    for (auto it = members.begin(); it != games_at; ++it) {
        append_key(head, it->key);
        json::serialize_json_in_key_order(it->value, head);
    }
    append_key(head, kGamesKey);
    head.push_back('[');
    std::string tail = "]";
    for (auto it = games_at; it != members.end(); ++it) {
        append_key(tail, it->key);
        json::serialize_json_in_key_order(it->value, tail);
    }
    tail.push_back('}');

    text_.insert(0, head);
    text_.append(tail);
    // Most of a reservation that went unused is given back.
    if (text_.capacity() - text_.size() > text_.size() / 4) text_.shrink_to_fit();
    // Offsets were counted from the first game. With no earlier members the head is `{"games":[`,
    // 10 bytes, so offset 0 becomes 10.
    for (CatalogSpan& span : games_) span.offset += head.size();

    CatalogDocument document;
    document.text = std::make_shared<const std::string>(std::move(text_));
    document.games = std::move(games_);
    // Leaves both members empty after the moves.
    text_.clear();
    games_.clear();
    return document;
}

}  // namespace korvendil::engine::internal
