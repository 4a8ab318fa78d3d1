// Which package platforms this launcher runs, and which executable paths are
// plausible for a platform. Pure rules over texts; nothing touches the disk.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "errors/result.hpp"
#include "manifest/record/manifest_record.hpp"

namespace korvendil::platform::linux_ {

// The platform this launcher is built for.
inline constexpr std::string_view HOST_PLATFORM = "linux-x64";

// The operating-system family ("windows", "linux", "macos") of a known
// platform id, compared exactly; none for an unknown id.
std::optional<std::string_view> platform_info(std::string_view platform_id);

// The package platforms a host platform runs: "linux-x64" runs "linux-x64",
// "macos-x64" runs "macos-x64" and "macos-universal", any other host nothing.
std::vector<std::string_view> accepted_platforms(std::string_view host_platform);

// Fails with incompatible_platform "paquet prévu pour « … », incompatible avec
// ce système (linux-x64)" unless HOST_PLATFORM runs the manifest's platform.
Result<void> check_package_platform(const manifest::Manifest& manifest);

// Whether `name` is a plausible path of a game's program for the platform: a
// valid archive file path in its canonical form, then the family's rule
// (Linux: no Windows program, Godot pack or shared library; Windows: ".exe";
// macOS: inside a ".app" bundle, directly in its "MacOS" folder).
bool check_executable_name(std::string_view platform_id, std::string_view name);

}  // namespace korvendil::platform::linux_
