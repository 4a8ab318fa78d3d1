#include "service/demo_catalog.hpp"

#include <array>

#include <fmt/format.h>
#include <zlib.h>

namespace korvendil::test_service {

namespace {

struct DemoGame {
    const char* id;
    const char* title_fr;
    const char* title_en;
    const char* pitch_fr;
    const char* pitch_en;
    std::uint32_t colour;
};

constexpr std::array<DemoGame, 3> kGames = {{
    {"lanterne-des-marees", "La Lanterne des marées", "The Tide Lantern",
     "Guidez les navires perdus à travers la brume.", "Guide lost ships through the fog.", 0x1f6f8b},
    {"brume-et-rouages", "Brume et Rouages", "Mist and Cogs", "Réparez une ville mécanique, à deux sur le même écran.",
     "Mend a clockwork town, two players on one screen.", 0x8b5a1f},
    {"petit-phare", "Petit Phare", "Little Lighthouse", "Un court récit au bord de la mer.",
     "A short tale by the sea.", 0x3c8b1f},
}};

void append_chunk(std::string& png, const char* type, const std::string& data) {
    auto put32 = [&png](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xff));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string game_json(const DemoGame& game, const std::string& origin, std::size_t position, const std::string& release) {
    return fmt::format(
        R"({{"id": "{0}", "title": {{"fr": "{1}", "en": "{2}"}},
      "short_description": {{"fr": "{3}", "en": "{4}"}}, "description": {{"fr": "{3}", "en": "{4}"}},
      "categories": [1],
      "poster": {{"small": {{"url": "{5}/files/demo-{0}-poster.png", "width": 300, "height": 450}},
                  "large": {{"url": "{5}/files/demo-{0}-poster.png", "width": 300, "height": 450}}}},
      "banner": {{"medium": {{"url": "{5}/files/demo-{0}-banner.png", "width": 640, "height": 360}},
                  "large": {{"url": "{5}/files/demo-{0}-banner.png", "width": 640, "height": 360}}}},
      "creators": [{{"slug": "atelier-halbre", "name": "Atelier Halbre", "kind": "studio", "main": true}}],
      "release_date": "2026-11-28", "published_at": "2026-11-28T09:00:00Z", "position": {6},
      "releases": [{7}]}})",
        game.id, game.title_fr, game.title_en, game.pitch_fr, game.pitch_en, origin, position, release);
}

}  // namespace

std::string solid_png(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
    std::string header;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>((v >> shift) & 0xff));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
    std::string rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back('\0');
        for (std::uint32_t x = 0; x < width; ++x) {
            rows.push_back(static_cast<char>((rgb >> 16) & 0xff));
            rows.push_back(static_cast<char>((rgb >> 8) & 0xff));
            rows.push_back(static_cast<char>(rgb & 0xff));
        }
    }
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", packed);
    append_chunk(png, "IEND", "");
    return png;
}

const std::vector<std::string>& demo_game_ids() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const auto& game : kGames) out.emplace_back(game.id);
        return out;
    }();
    return ids;
}

ServedFile demo_catalog_document(const std::string& origin, const std::vector<std::string>& releases) {
    std::string games;
    for (std::size_t i = 0; i < kGames.size(); ++i) {
        if (i > 0) games += ",\n    ";
        games += game_json(kGames[i], origin, i + 1, i < releases.size() ? releases[i] : std::string());
    }
    ServedFile file;
    file.bytes = fmt::format(R"({{
  "schema": 1,
  "generated_at": "2026-12-01T06:00:00Z",
  "new_badge_days": 14,
  "launcher": {{"latest_version": "1.8.0"}},
  "categories": [{{"id": 1, "slug": "aventure", "name": {{"fr": "Aventure", "en": "Adventure"}}}}],
  "featured_game_id": "lanterne-des-marees",
  "games": [
    {}
  ]
}}
)",
                             games);
    file.size = file.bytes.size();
    file.etag = "\"catalogue-demo-" + std::to_string(releases.size()) + "\"";
    return file;
}

std::vector<std::pair<std::string, std::string>> demo_picture_files() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& game : kGames) {
        files.emplace_back(fmt::format("demo-{}-poster.png", game.id), solid_png(300, 450, game.colour));
        files.emplace_back(fmt::format("demo-{}-banner.png", game.id), solid_png(640, 360, game.colour));
    }
    files.emplace_back("demo-lanterne-640.webp", solid_png(640, 360, kGames[0].colour));
    files.emplace_back("demo-lanterne-1280.webp", solid_png(1280, 720, kGames[0].colour));
    return files;
}

}  // namespace korvendil::test_service
