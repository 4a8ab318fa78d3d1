// How the launcher was installed, and whether its self-update may replace it
// in place: only an AppImage whose folder this process can write to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "main/gamescope.hpp"

namespace korvendil::main {

// The package kind the packaging step stamped into this build ("appimage",
// "deb", or anything else), empty when unstamped.
std::string_view packaged_kind();

// "appimage" when APPIMAGE is present (any value); otherwise the stamped kind
// when it is "appimage" or "deb"; none for every other kind.
std::optional<std::string> install_kind(const EnvironmentAccess& env, std::string_view stamp = packaged_kind());

// The package kind the update check sends: "appimage" when APPIMAGE is present;
// otherwise the stamped kind when it is "appimage", "deb" or "rpm" (an rpm
// package has no install kind of its own, yet the update service must know
// it); "unknown" for a build without such a package mark.
std::string bundle_type(const EnvironmentAccess& env, std::string_view stamp = packaged_kind());

// "linux-appimage", "linux-deb" or "linux", from `install_kind`.
std::string updater_target(const EnvironmentAccess& env, std::string_view stamp = packaged_kind());

// The probe file's name beside an AppImage: ".korvendil-ecriture-" and the pid.
std::string write_probe_name(pid_t pid);

// True when updates are only announced: not an AppImage, APPIMAGE absent or
// without a parent folder, or the probe file cannot be created there as a new
// file (then, for an AppImage, one Info line under "korvendil::updater").
bool decide_manual_updates(const std::optional<std::string>& kind, const EnvironmentAccess& env, pid_t pid);

}  // namespace korvendil::main
