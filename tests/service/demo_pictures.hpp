// Pictures of the demo service, drawn by our own code and written as PNG
// files: a sky, a sun and a ground of waves or hills in the game's colour.
// They carry no lettering; the calm part of each picture is where the page
// lays its own text (the top of a poster, the left of a banner).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvendil::test_service {

// A PNG file of 8-bit RGB pixels, rows top to bottom (`rgb` holds width * height * 3 bytes).
std::string encode_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb);

struct PictureScene {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The game's colour, 0xRRGGBB: the sky and the ground are shades of it.
    std::uint32_t colour = 0;
    // Where the sun stands, as fractions of the width and height.
    double sun_x = 0.5;
    double sun_y = 0.5;
    // Waves of the sea, else rolling hills.
    bool sea = true;
};

// The drawn picture as PNG bytes.
std::string draw_picture_png(const PictureScene& scene);

}  // namespace korvendil::test_service
