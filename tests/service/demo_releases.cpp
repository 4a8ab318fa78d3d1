#include "service/demo_releases.hpp"

#include <algorithm>
#include <string>

#include "service/catalog_document.hpp"
#include "service/demo_added_games.hpp"
#include "service/demo_catalog.hpp"
#include "service/test_service.hpp"

namespace korvendil::test_service {

namespace {

// The answers of the archive come in small pieces, ten times a second.
constexpr int kDripMs = 100;
// The piece of a held archive without a rate, before the hold.
constexpr std::uint64_t kHeldPiece = 16 * 1024;

}  // namespace

std::string demo_release_version(std::uint64_t generation) {
    return "1." + std::to_string(generation == 0 ? 0 : generation - 1) + ".0";
}

std::vector<BuiltRelease> publish_demo_releases(TestService& service, const ReleaseBuilder& builder,
                                                const DemoReleaseChoice& choice) {
    std::vector<BuiltRelease> built;
    std::vector<std::string> offered;
    // The entity tag follows the signatures, so a new key or a new build of
    // the game is a new catalogue for launchers that kept the old one.
    std::string etag = "\"catalogue-demo";
    const auto& ids = demo_game_ids();
    const std::uint64_t generation = std::max<std::uint64_t>(choice.generation, 1);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ReleaseSpec spec;
        spec.game_id = ids[i];
        spec.release_id = test_release_id(7001 + i + 100 * (generation - 1));
        spec.version = demo_release_version(generation);
        spec.revision = generation;
        spec.executable = "bin/" + ids[i];
        spec.behaviour = "exit=0\nrun_ms=" + std::to_string(choice.run_ms) + "\nversion=" + spec.version + "\n";
        if (choice.hold_games) spec.behaviour += std::string("until=") + kEndGameFile + "\n";
        auto release = builder.build(spec);
        serve_release(service, release);
        if (choice.rate > 0 || choice.hold) {
            FaultRule slow;
            slow.drip_bytes = choice.rate > 0 ? std::max<std::uint64_t>(choice.rate * kDripMs / 1000, 1) : kHeldPiece;
            slow.drip_ms = kDripMs;
            slow.hold = choice.hold;
            service.set_rule("/files/" + release.release_id + ".zip", slow);
        }
        offered.push_back(catalog_release_json(service.origin(), release));
        etag += "-" + release.signature.substr(0, 8);
        built.push_back(std::move(release));
    }
    if (choice.games > ids.size()) etag += "-" + std::to_string(choice.games);
    for (const auto& [name, shown] : added_poster_files(choice.games)) service.add_file_alias(name, shown);
    auto document = demo_catalog_document(service.origin(), offered, choice.games);
    service.add_file(kCatalogDocumentFile, std::move(document.bytes), etag + "\"");
    return built;
}

}  // namespace korvendil::test_service
