// The scripts the shell injects into the page, embedded at build time from
// bridge_isolated.js, bridge_page.js and bridge_deliver.js, in that order.
#pragma once

#include <string_view>
#include <vector>

namespace korvendil::main::platform {

const std::vector<std::string_view>& bridge_scripts();

inline constexpr std::size_t kIsolatedScript = 0;
inline constexpr std::size_t kPageScript = 1;
inline constexpr std::size_t kDeliverBody = 2;

// The script world that holds the launcher's side of the bridge.
inline constexpr const char* kBridgeWorld = "korvendil";
inline constexpr const char* kBridgeHandler = "korvendil";

}  // namespace korvendil::main::platform
