// The demo catalogue grown to any size, for trying the launcher and the page
// with a large catalogue: after the three demo games come added games, each
// with titles, a pitch and a creator drawn from small word lists (French with
// English), a category and a poster of its own address that shows one of the
// demo posters. They offer no release, so that 20,000 of them stay under the
// catalogue's body limit; the demo games keep their signed releases.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace korvendil::test_service {

// The categories of a catalogue with added games, after the demo's "aventure".
inline constexpr const char* kAddedCategoriesJson =
    R"({"id": 2, "slug": "enigmes", "name": {"fr": "Énigmes", "en": "Puzzles"}, "position": 2},
    {"id": 3, "slug": "action", "name": {"fr": "Action", "en": "Action"}, "position": 3})";

// The game at catalogue index `index` (3 and above: the demo games come
// first), as one line of JSON, its poster under `origin`.
std::string added_game_json(const std::string& origin, std::size_t index);

// The poster files of the added games of a catalogue of `games` games: each
// served name with the name of the demo poster it shows.
std::vector<std::pair<std::string, std::string>> added_poster_files(std::size_t games);

}  // namespace korvendil::test_service
