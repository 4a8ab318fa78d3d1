/*
 * Draws a landscape by computing every pixel from its position, then packs the pixels into a PNG.
 * `Painter` works out the geometry once and picks sky, sea or hills for each point; the colour
 * helpers blend in floating point, and rounding to bytes comes last. `encode_png` knows nothing of
 * scenes and can be used with any RGB buffer of the right size.
 */
#include "service/demo_pictures.hpp"

#include <algorithm>
#include <cmath>

#include <zlib.h>

namespace korvendil::test_service {

namespace {

struct Colour {
    double r = 0;
    double g = 0;
    double b = 0;
};

// Channels stay on the 0 to 255 scale: 0x336699 gives 51, 102, 153.
Colour from_rgb(std::uint32_t rgb) {
    return {static_cast<double>((rgb >> 16) & 0xff), static_cast<double>((rgb >> 8) & 0xff),
            static_cast<double>(rgb & 0xff)};
}

// Gives `a` at `t` 0 and `b` at 1. `t` is not clamped here, so callers keep it within that range.
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour scaled(Colour c, double f) { return {c.r * f, c.g * f, c.b * f}; }

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kSunlight{255, 214, 150};
constexpr double kPi = 3.14159265358979323846;

// PNG stores numbers with the highest byte first: 640 is written as 00 00 02 80.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The length counts the data alone, but the checksum covers the four type letters as well, hence
// the joined `body`.
void append_chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The sky's shade at height `y` (0 at the top, 1 at the horizon): dark above, light near the ground.
Colour sky_at(Colour base, double y) {
    const Colour top = scaled(base, 0.22);
    const Colour low = mix(base, kWhite, 0.38);
    // The exponent keeps the upper sky dark for longer: halfway down, 0.5 to the power 1.6 is
    // about 0.33, so only a third of the change has happened.
    return mix(top, low, std::pow(std::clamp(y, 0.0, 1.0), 1.6));
}

// Light the sun adds at a distance `d` from its centre, for a sun of radius `radius`.
double sun_light(double d, double radius) {
    if (d <= radius) return 1.0;
    // The halo runs from the rim to 2.5 radii beyond it. For a radius of 40 and `d` of 90, `glow`
    // is 0.5 and the light 0.45 * 0.25, about 0.11. The drop from 1 to 0.45 at the rim keeps the
    // disc's edge visible.
    const double glow = (d - radius) / (radius * 2.5);
    return glow >= 1.0 ? 0.0 : 0.45 * (1.0 - glow) * (1.0 - glow);
}

// Members are initialised in declaration order, and later ones use earlier ones, so keep that
// order. At 1280 by 720 the horizon is at 504 and the radius 79.2; the sun's centre is held at
// 472.32 or higher, so the disc can sink partly but not wholly.
class Painter {
public:
    explicit Painter(const PictureScene& scene)
        : scene_(scene),
          base_(from_rgb(scene.colour)),
          w_(static_cast<double>(scene.width)),
          h_(static_cast<double>(scene.height)),
          horizon_(h_ * 0.7),
          radius_(std::min(w_, h_) * 0.11),
          sun_cx_(w_ * scene.sun_x),
          sun_cy_(std::min(h_ * scene.sun_y, horizon_ - radius_ * 0.4)) {}

    Colour at(double x, double y) const {
        if (y < ground_line(x)) return sky(x, y);
        return scene_.sea ? sea(x, y) : hills(x, y);
    }

private:
    double ground_line(double x) const {
        if (scene_.sea) return horizon_;
        // The sine term lies between 0 and 2, so the ridge stays between the horizon and a tenth
        // of the height above it.
        return horizon_ - h_ * 0.05 * (1.0 + std::sin(x / w_ * 2.0 * kPi * 1.3 + 0.6));
    }

    Colour sky(double x, double y) const {
        const Colour shade = sky_at(base_, y / horizon_);
        const double light = sun_light(std::hypot(x - sun_cx_, y - sun_cy_), radius_);
        return mix(shade, kSunlight, light);
    }

    Colour sea(double x, double y) const {
        const double depth = (y - horizon_) / (h_ - horizon_);
        Colour water = mix(scaled(base_, 0.55), scaled(base_, 0.2), depth);
        // At least 6 pixels, so that waves stay distinct in small pictures; a height of 720 gives
        // 25.2.
        const double spacing = std::max(6.0, h_ * 0.035);
        // Position within one wave band, from 0 to 1; the sine shifts the bands up and down along
        // `x` so they are not straight lines.
        const double wave = std::fmod(y + spacing * 0.3 * std::sin(x / spacing * 1.7), spacing) / spacing;
        if (wave < 0.16) water = mix(water, kWhite, 0.28 * (1.0 - depth));
        // The sun's path on the water.
        const double path = std::abs(x - sun_cx_) / (radius_ * (1.0 + depth * 1.5));
        // The path is one radius wide on each side at the horizon and 2.5 at the bottom. Lighting
        // only the first 40% of each band breaks it into glints.
        if (path < 1.0 && wave < 0.4) water = mix(water, kSunlight, 0.55 * (1.0 - path) * (1.0 - depth * 0.6));
        return water;
    }

    Colour hills(double x, double y) const {
        const double back = horizon_ + h_ * 0.06 * std::sin(x / w_ * 2.0 * kPi * 2.1 + 1.9);
        const double depth = (y - horizon_) / (h_ - horizon_);
        if (y < back) return mix(scaled(base_, 0.6), sky_at(base_, 1.0), 0.25);
        // Land can rise above the horizon, where `depth` is negative, hence the clamp.
        return mix(scaled(base_, 0.45), scaled(base_, 0.15), std::clamp(depth, 0.0, 1.0));
    }

    // Held by reference: the scene must outlive the painter.
    const PictureScene& scene_;
    Colour base_;
    double w_;
    double h_;
    double horizon_;
    double radius_;
    double sun_cx_;
    double sun_cy_;
};

// Clamping first keeps the conversion to a byte from wrapping round.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

}  // namespace

std::string encode_png(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
    std::string header;
    put32(header, width);
    put32(header, height);
    // The explicit length matters: without it the string would end at the first zero byte.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, no interlace
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    std::string rows;
    rows.reserve((row + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
        // PNG expects a filter byte before each row, so a row 640 pixels wide takes 1921 bytes.
        rows.push_back('\0');  // no filter
        rows.append(reinterpret_cast<const char*>(rgb.data() + y * row), row);
    }
    // `size` goes in as the room available and comes back as the length used, to which `packed` is
    // then cut.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
              static_cast<uLong>(rows.size()), Z_DEFAULT_COMPRESSION);
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", packed);
    append_chunk(png, "IEND", "");
    return png;
}

std::string draw_picture_png(const PictureScene& scene) {
    const Painter painter(scene);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(scene.width) * scene.height * 3);
    for (std::uint32_t y = 0; y < scene.height; ++y) {
        for (std::uint32_t x = 0; x < scene.width; ++x) {
            // Samples the middle of the pixel, not its corner.
            const Colour c = painter.at(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
            rgb.push_back(channel(c.r));
            rgb.push_back(channel(c.g));
            rgb.push_back(channel(c.b));
        }
    }
    return encode_png(scene.width, scene.height, rgb);
}

}  // namespace korvendil::test_service
