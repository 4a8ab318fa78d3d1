// The bytes put in front of a manifest before it is signed, so that a release
// signature can never be taken for a signature over anything else. The release
// tooling that signs manifests uses this same constant; changing it breaks
// every published signature.
#pragma once

#include <string_view>

namespace korvendil::manifest {

inline constexpr std::string_view RELEASE_SIGNING_PREFIX = "KORVENDIL-RELEASE-v1\n";
static_assert(RELEASE_SIGNING_PREFIX.size() == 21, "the release-signing prefix is 21 bytes long");

}  // namespace korvendil::manifest
