// The demo catalogue's games as installable releases: each demo game offers a
// signed release of the test game, which runs a few seconds and exits 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "service/release_builder.hpp"

namespace korvendil::test_service {

class TestService;

// How long a demo game runs before it exits by itself.
inline constexpr int kDemoGameRunMs = 5000;

// What the demo releases are: the first generation is version 1.0.0,
// revision 1; each newer one raises the revision and the minor version.
struct DemoReleaseChoice {
    std::uint64_t generation = 1;
    int run_ms = kDemoGameRunMs;
    std::uint64_t rate = 0;  // bytes per second of the archives' answers; 0: as fast as it goes
    bool hold = false;       // the archives' answers can be held (`TestService::hold_answers`)
    bool hold_games = false;  // the games run until a file "end-game" appears beside them
    std::size_t games = 0;   // games in the catalogue: the demo games, then added ones (demo_added_games.hpp)
};

// The file whose creation beside a held game's program ends the game.
inline constexpr const char* kEndGameFile = "end-game";

// The version of a generation: "1.{generation - 1}.0".
std::string demo_release_version(std::uint64_t generation);

// Builds one release per demo game (in catalogue order) signed by `builder`,
// serves their archives and publishes the demo catalogue offering them,
// grown to `choice.games` games with the added games' posters served. A
// later call with a newer generation replaces the catalogue; the archives
// already served stay, so a download under way can still resume.
std::vector<BuiltRelease> publish_demo_releases(TestService& service, const ReleaseBuilder& builder,
                                                const DemoReleaseChoice& choice = {});

}  // namespace korvendil::test_service
