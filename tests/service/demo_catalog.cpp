/*
 * Produces the demo catalogue as a ready ServedFile, and the pictures its addresses name. kGames
 * is the common source: demo_catalog_document writes its games as JSON and demo_picture_files
 * draws their posters and banners, so the file names must agree on both sides. Games beyond the
 * table come from added_game_json, whose posters reuse the demo ones through demo_game_ids. The
 * JSON is formatted text, not a tree, so the pieces have to be valid JSON before they are joined.
 */
#include "service/demo_catalog.hpp"

#include <array>

#include <fmt/format.h>

#include "service/demo_added_games.hpp"
#include "service/demo_pictures.hpp"

namespace korvendil::test_service {

namespace {

// The strings go into the JSON unescaped, so they must hold no double quote or backslash. The id
// is also part of the picture file names; colour and sea only steer the drawing.
struct DemoGame {
    const char* id;
    const char* title_fr;
    const char* title_en;
    const char* pitch_fr;
    const char* pitch_en;
    std::uint32_t colour;
    bool sea;
};

// The order counts: it sets each game's position, pairs it with the release of the same index and
// makes the first entry the subject of the news picture. The first id is also written out as
// featured_game_id in the document.
constexpr std::array<DemoGame, 3> kGames = {{
    {"lanterne-des-marees", "La Lanterne des marées", "The Tide Lantern",
     "Guidez les navires perdus à travers la brume.", "Guide lost ships through the fog.", 0x1f6f8b, true},
    {"brume-et-rouages", "Brume et Rouages", "Mist and Cogs", "Réparez une ville mécanique, à deux sur le même écran.",
     "Mend a clockwork town, two players on one screen.", 0x8b5a1f, false},
    {"petit-phare", "Petit Phare", "Little Lighthouse", "Un court récit au bord de la mer.",
     "A short tale by the sea.", 0x3c8b1f, true},
}};

// The release is a finished JSON object or an empty string, and the empty string leaves
// "releases": []. Small and large poster share one 300 by 450 file.
std::string game_json(const DemoGame& game, const std::string& origin, std::size_t position, const std::string& release) {
    return fmt::format(
        R"({{"id": "{0}", "title": {{"fr": "{1}", "en": "{2}"}},
      "short_description": {{"fr": "{3}", "en": "{4}"}}, "description": {{"fr": "{3}", "en": "{4}"}},
      "categories": [1],
      "poster": {{"small": {{"url": "{5}/files/demo-{0}-poster.png", "width": 300, "height": 450}},
                  "large": {{"url": "{5}/files/demo-{0}-poster.png", "width": 300, "height": 450}}}},
      "banner": {{"medium": {{"url": "{5}/files/demo-{0}-banner-640.png", "width": 640, "height": 360}},
                  "large": {{"url": "{5}/files/demo-{0}-banner-1280.png", "width": 1280, "height": 720}},
                  "focus": {{"x": 0.69, "y": 0.45}}}},
      "creators": [{{"slug": "atelier-halbre", "name": "Atelier Halbre", "kind": "studio", "main": true}}],
      "release_date": "2026-11-28", "published_at": "2026-11-28T09:00:00Z", "position": {6},
      "releases": [{7}]}})",
        game.id, game.title_fr, game.title_en, game.pitch_fr, game.pitch_en, origin, position, release);
}

}  // namespace

std::string solid_png(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
    std::vector<std::uint8_t> pixels;
    // Widening before the multiplication keeps a large picture from overflowing 32 bits. A 256 by
    // 256 picture reserves 196608 bytes, three per pixel.
    pixels.reserve(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        // Bytes go in as red, green, blue: 0x1f6f8b becomes 1f, 6f, 8b.
        pixels.push_back(static_cast<std::uint8_t>((rgb >> 16) & 0xff));
        pixels.push_back(static_cast<std::uint8_t>((rgb >> 8) & 0xff));
        pixels.push_back(static_cast<std::uint8_t>(rgb & 0xff));
    }
    return encode_png(width, height, pixels);
}

const std::vector<std::string>& demo_game_ids() {
    // Filled once, on first use, in the order of kGames. The returned reference stays valid, so
    // callers may keep it.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const auto& game : kGames) out.emplace_back(game.id);
        return out;
    }();
    return ids;
}

ServedFile demo_catalog_document(const std::string& origin, const std::vector<std::string>& releases,
                                 std::size_t games) {
    std::string listed;
    // The demo games are all listed even when fewer are asked for. Releases pair by index: with
    // one release, only the first game offers it, and entries past the third are ignored.
    for (std::size_t i = 0; i < kGames.size(); ++i) {
        if (i > 0) listed += ",\n    ";
        listed += game_json(kGames[i], origin, i + 1, i < releases.size() ? releases[i] : std::string());
    }
    // The separator needs no check here, since the demo games always come before.
    for (std::size_t i = kGames.size(); i < games; ++i) {
        listed += ",\n    ";
        listed += added_game_json(origin, i);
    }
    // Added games use categories 2 and 3, so these are declared only when such games are listed.
    // The leading comma follows the one category already in the template.
    const std::string categories = games > kGames.size() ? std::string(",\n    ") + kAddedCategoriesJson : "";
    ServedFile file;
    // Only the template's own braces are doubled. The categories and games are arguments, so their
    // single braces pass through unread.
    file.bytes = fmt::format(R"({{
  "schema": 1,
  "generated_at": "2026-12-01T06:00:00Z",
  "new_badge_days": 14,
  "launcher": {{"latest_version": "1.8.0"}},
  "categories": [{{"id": 1, "slug": "aventure", "name": {{"fr": "Aventure", "en": "Adventure"}}}}{}],
  "featured_game_id": "lanterne-des-marees",
  "games": [
    {}
  ]
}}
)",
                             categories, listed);
    file.size = file.bytes.size();
    // The tag counts the releases passed in and, when there are added games, the games too: three
    // releases give "catalogue-demo-3", and with 20000 games "catalogue-demo-3-20000". The quotes
    // are part of the tag.
    file.etag = "\"catalogue-demo-" + std::to_string(releases.size()) +
                (games > kGames.size() ? "-" + std::to_string(games) : std::string()) + "\"";
    return file;
}

std::vector<std::pair<std::string, std::string>> demo_picture_files() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& game : kGames) {
        // The poster keeps its top third calm; the banner's sun stands at its focus point, right of the hero text.
        files.emplace_back(fmt::format("demo-{}-poster.png", game.id),
                           draw_picture_png({300, 450, game.colour, 0.5, 0.55, game.sea}));
        // Both widths give the heights game_json announces: 640 * 9 / 16 is 360 and 1280 * 9 / 16
        // is 720. The point 0.69, 0.45 likewise repeats the banner's "focus" there, so change them
        // together.
        for (std::uint32_t width : {640u, 1280u}) {
            files.emplace_back(fmt::format("demo-{}-banner-{}.png", game.id, width),
                               draw_picture_png({width, width * 9 / 16, game.colour, 0.69, 0.45, game.sea}));
        }
    }
    // The news picture of the first game, its sun at the item's focus point.
    for (std::uint32_t width : {640u, 1280u}) {
        files.emplace_back(fmt::format("demo-lanterne-{}.png", width),
                           draw_picture_png({width, width * 9 / 16, kGames[0].colour, 0.4, 0.5, kGames[0].sea}));
    }
    return files;
}

}  // namespace korvendil::test_service
