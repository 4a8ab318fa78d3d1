// The demo catalogue and its pictures: our own fictional games, French first
// with English, whose images the service itself serves under /files/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/service_state.hpp"

namespace korvendil::test_service {

// The catalogue document; images under `origin`, no release unless given
// (each a JSON release object for the game of the same index). With `games`
// above the number of demo games, added games follow them up to that number
// (see demo_added_games.hpp).
ServedFile demo_catalog_document(const std::string& origin, const std::vector<std::string>& releases = {},
                                 std::size_t games = 0);

// The demo game ids, in catalogue order.
const std::vector<std::string>& demo_game_ids();

// A PNG picture of one colour (0xRRGGBB), `width` by `height`.
std::string solid_png(std::uint32_t width, std::uint32_t height, std::uint32_t rgb);

// The files the demo documents name: posters, banners and news pictures.
std::vector<std::pair<std::string, std::string>> demo_picture_files();

}  // namespace korvendil::test_service
