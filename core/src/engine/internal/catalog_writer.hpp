// The normalised catalogue's text, written as its games are read: each game
// object is put in key order and appended at once, then released; the
// document's other members are written around the games at the end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/catalog.hpp"
#include "json/json.hpp"

namespace korvendil::engine::internal {

class CatalogWriter {
public:
    // `expected_bytes`: about what the games' text will take, reserved at once.
    explicit CatalogWriter(std::size_t expected_bytes);

    // Appends the object's text, its members in key order at every level.
    void add_game(const json::JsonValue& game);

    // The document: `members` (all but "games") in key order around the games.
    CatalogDocument finish(json::JsonValue::Object members);

private:
    std::string text_;  // the games' objects, separated by commas
    std::vector<CatalogSpan> games_;
};

}  // namespace korvendil::engine::internal
