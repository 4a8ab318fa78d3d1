// What the demo service can be given to offer from files made beside it: a
// launcher update (a package and its minisign signature file PACKAGE.minisig,
// served under /files/ and announced by the update check as version 1.9.0),
// and a catalogue document served in place of the demo's own.
#pragma once

#include <filesystem>
#include <string>

namespace korvendil::test_service {

class TestService;

inline constexpr const char* kDemoLauncherUpdateVersion = "1.9.0";

// Serves `package` and scripts the update check to offer it with its
// signature. Returns an empty text on success, else what failed (nothing is
// offered then).
std::string offer_demo_launcher_update(TestService& service, const std::filesystem::path& package);

// Serves the catalogue document in `file` (its bytes as they are) in place of
// the published one. Same answer as above.
std::string offer_catalog_file(TestService& service, const std::filesystem::path& file);

}  // namespace korvendil::test_service
