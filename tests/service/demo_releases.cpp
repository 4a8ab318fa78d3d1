#include "service/demo_releases.hpp"

#include <string>

#include "service/catalog_document.hpp"
#include "service/demo_catalog.hpp"
#include "service/test_service.hpp"

namespace korvendil::test_service {

std::vector<BuiltRelease> publish_demo_releases(TestService& service, const ReleaseBuilder& builder) {
    std::vector<BuiltRelease> built;
    std::vector<std::string> offered;
    // The entity tag follows the signatures, so a new key or a new build of
    // the game is a new catalogue for launchers that kept the old one.
    std::string etag = "\"catalogue-demo";
    const auto& ids = demo_game_ids();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ReleaseSpec spec;
        spec.game_id = ids[i];
        spec.release_id = test_release_id(7001 + i);
        spec.executable = "bin/" + ids[i];
        spec.behaviour = "exit=0\nrun_ms=" + std::to_string(kDemoGameRunMs) + "\nversion=" + spec.version + "\n";
        auto release = builder.build(spec);
        serve_release(service, release);
        offered.push_back(catalog_release_json(service.origin(), release));
        etag += "-" + release.signature.substr(0, 8);
        built.push_back(std::move(release));
    }
    auto document = demo_catalog_document(service.origin(), offered);
    service.add_file(kCatalogDocumentFile, std::move(document.bytes), etag + "\"");
    return built;
}

}  // namespace korvendil::test_service
