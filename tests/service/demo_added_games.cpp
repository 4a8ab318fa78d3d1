/*
 * Derives added games from nothing but their index, so the same index gives the same game on every
 * run and no state is needed. added_game_json writes one game's JSON, and added_poster_files lists
 * the picture files those games point to. The two agree through the number index + 1, which
 * appears in the poster's address and in its served name. Every other choice is a remainder of the
 * index over a small table.
 */
#include "service/demo_added_games.hpp"

#include <array>

#include <fmt/format.h>

#include "service/demo_catalog.hpp"

namespace korvendil::test_service {

namespace {

// One wording in both languages. The text goes into JSON without escaping, so it must hold no
// double quote or backslash.
struct Words {
    const char* fr;
    const char* en;
};

// Titles are "<first> <second> <number>": 16 × 12 pairs before the number repeats them.
constexpr std::array<Words, 16> kFirst = {{
    {"Lanterne", "Lantern"}, {"Brume", "Mist"},     {"Rouage", "Cog"},      {"Phare", "Lighthouse"},
    {"Marée", "Tide"},       {"Forêt", "Forest"},   {"Étoile", "Star"},     {"Ombre", "Shadow"},
    {"Rivière", "River"},    {"Château", "Castle"}, {"Écho", "Echo"},       {"Orage", "Storm"},
    {"Lune", "Moon"},        {"Cœur", "Heart"},     {"Machine", "Machine"}, {"Île", "Island"},
}};
constexpr std::array<Words, 12> kSecond = {{
    {"des marées", "of the tides"}, {"du nord", "of the north"},  {"d'argent", "of silver"},
    {"oubliée", "forgotten"},       {"de verre", "of glass"},     {"sans fin", "without end"},
    {"des songes", "of dreams"},    {"de cuivre", "of copper"},   {"du soir", "of the evening"},
    {"perdue", "lost"},             {"des vents", "of the winds"}, {"profonde", "deep"},
}};
constexpr std::array<Words, 6> kPitch = {{
    {"Guidez les navires perdus à travers la brume.", "Guide lost ships through the fog."},
    {"Réparez une ville mécanique, à deux sur le même écran.", "Mend a clockwork town, two players on one screen."},
    {"Un court récit au bord de la mer.", "A short tale by the sea."},
    {"Reliez les îles avant la nuit.", "Link the islands before nightfall."},
    {"Un casse-tête de lumière et de miroirs.", "A puzzle of light and mirrors."},
    {"Courez sur les toits d'une ville endormie.", "Run over the roofs of a sleeping town."},
}};
// The position here also gives the slug, through slug_of: entry 0 is createur-1. Reordering the
// names therefore moves them to other slugs.
constexpr std::array<const char*, 8> kCreators = {
    "Atelier Halbre", "Studio Sérac", "Les Éditions du Quai", "Maison Grésil",
    "Collectif Ardoise", "Studio Noroît", "Atelier Vif-Argent", "La Forge Lente",
};

std::string slug_of(std::size_t creator) { return fmt::format("createur-{}", creator + 1); }

}  // namespace

// Works for an index of 20 as follows: number 21, "Marée du nord 21", the third pitch, creator
// createur-5, category 3. The date takes month 11 - 0 and day 28 - 20, giving 2026-11-08. Months
// run from 11 down to 2 and days from 28 down to 1, so each date exists in its month, and dates
// repeat after 280 games.
std::string added_game_json(const std::string& origin, std::size_t index) {
    const std::size_t n = index + 1;
    const Words& first = kFirst[index % kFirst.size()];
    // The second word moves on only after a full round of the first list, so the pairs do not
    // repeat until index 192.
    const Words& second = kSecond[(index / kFirst.size()) % kSecond.size()];
    const Words& pitch = kPitch[index % kPitch.size()];
    const std::size_t creator = index % kCreators.size();
    // Made once and inserted for both sizes. As an argument its braces are not read again by fmt,
    // so they are plain JSON by then.
    const std::string poster = fmt::format(R"({{"url": "{}/files/demo-poster-{}.png", "width": 300, "height": 450}})", origin, n);
    // Published on days spread over the year before the demo games.
    return fmt::format(
        R"({{"id": "jeu-demo-{0}", "title": {{"fr": "{1} {2} {0}", "en": "{3} {4} {0}"}}, )"
        R"("short_description": {{"fr": "{5}", "en": "{6}"}}, "categories": [{7}], )"
        R"("poster": {{"small": {8}, "large": {8}}}, )"
        R"("creators": [{{"slug": "{9}", "name": "{10}", "kind": "studio", "main": true}}], )"
        R"("published_at": "2026-{11:02}-{12:02}T09:00:00Z", "position": {0}, "releases": []}})",
        n, first.fr, second.fr, first.en, second.en, pitch.fr, pitch.en, 1 + index % 3, poster, slug_of(creator),
        kCreators[creator], 11 - (index / 28) % 10, 28 - index % 28);
}

std::vector<std::pair<std::string, std::string>> added_poster_files(std::size_t games) {
    std::vector<std::pair<std::string, std::string>> files;
    const auto& ids = demo_game_ids();
    // Starts after the demo games, which have poster files of their own, so a count of three or
    // fewer gives an empty list. With 5 games, demo-poster-4.png shows
    // demo-lanterne-des-marees-poster.png and demo-poster-5.png shows
    // demo-brume-et-rouages-poster.png. Those names must match the ones demo_picture_files
    // produces.
    for (std::size_t index = ids.size(); index < games; ++index) {
        files.emplace_back(fmt::format("demo-poster-{}.png", index + 1),
                           fmt::format("demo-{}-poster.png", ids[index % ids.size()]));
    }
    return files;
}

}  // namespace korvendil::test_service
