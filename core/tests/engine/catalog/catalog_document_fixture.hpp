// Small catalogue documents for the engine's tests: games offering one
// linux-x64 release under "https://service.test", with their revoked
// revisions and trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/tasks.hpp"
#include "store/library.hpp"

namespace korvendil::engine::testing {

// Tests fill this with designated initialisers, which C++ requires in declaration order; moving a
// field breaks the calls that name it beside others.
struct GameSpec {
    std::string id;
    std::uint64_t revision = 1;  // 0: no release at all
    std::vector<std::uint64_t> revoked;
    std::string trailer;         // empty: none
    std::vector<std::uint64_t> categories;
};

// A release id for `revision`: "01KVREV" and the revision in 19 digits.
inline std::string release_id_for(std::uint64_t revision) { return fmt::format("01KVREV{:019}", revision); }

// Strings are put into the JSON as they are, without escaping, so ids and trailers must hold no
// quotes or back-slashes.
inline std::string game_json(const GameSpec& game) {
    std::string releases = "[]";
    if (game.revision != 0) {
        // revision % 9 + 1 stays within 1 to 9, so the day after "0" is one digit: revision 8
        // gives 09 and revision 9 gives 01.
        releases = fmt::format(
            R"([{{"platform":"linux-x64","id":"{}","version":"1.{}.0","revision":{},"size":1000,)"
            R"("published_at":"2026-11-0{}T08:00:00Z","notes":{{"fr":"Notes {}"}},)"
            R"("download_url":"https://service.test/files/{}.zip","manifest":"M","signature":"S","key_id":"kv-test"}}])",
            release_id_for(game.revision), game.revision, game.revision, game.revision % 9 + 1, game.revision,
            game.id);
    }
    // The field brings its own comma, so leaving it out keeps the object valid.
    std::string trailer = game.trailer.empty() ? "" : fmt::format(R"("trailer_url":"{}",)", game.trailer);
    return fmt::format(R"({{"id":"{}","title":{{"fr":"Jeu {}"}},{}"categories":[{}],"releases":{},)"
                       R"("revoked":{{"linux-x64":[{}]}}}})",
                       game.id, game.id, trailer, fmt::join(game.categories, ","), releases,
                       fmt::join(game.revoked, ","));
}

// `extra` is placed just before "games" and must end with a comma when it is not empty.
inline std::string catalog_json(const std::vector<GameSpec>& games, std::string generated_at = "2026-12-01T10:00:00Z",
                                std::string extra = "") {
    std::vector<std::string> objects;
    for (const auto& game : games) objects.push_back(game_json(game));
    return fmt::format(R"({{"schema":1,"generated_at":"{}",{}"games":[{}]}})", generated_at, extra,
                       fmt::join(objects, ","));
}

// A library entry for a game installed at `revision`.
inline store::InstalledGame installed_game(const std::string& id, std::uint64_t revision) {
    // Id and version follow the same formulas as game_json, so a game installed at revision N
    // matches the release listed at revision N.
    store::InstalledGame game;
    game.game_id = id;
    game.release_id = release_id_for(revision);
    game.version = fmt::format("1.{}.0", revision);
    game.revision = revision;
    game.install_dir = "/srv/jeux/Games/" + id;
    game.size_bytes = 4096;
    game.installed_at = "2026-10-01T12:00:00Z";
    return game;
}

}  // namespace korvendil::engine::testing
