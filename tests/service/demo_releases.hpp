// The demo catalogue's games as installable releases: each demo game offers a
// signed release of the test game, which runs a few seconds and exits 0.
#pragma once

#include <vector>

#include "service/release_builder.hpp"

namespace korvendil::test_service {

class TestService;

// How long a demo game runs before it exits by itself.
inline constexpr int kDemoGameRunMs = 5000;

// Builds one release per demo game (in catalogue order) signed by `builder`,
// serves their archives and publishes the demo catalogue offering them.
std::vector<BuiltRelease> publish_demo_releases(TestService& service, const ReleaseBuilder& builder);

}  // namespace korvendil::test_service
