// The log targets of the online services' community and live parts.
#pragma once

#include <string_view>

namespace korvendil::community {

// Community actions and the community's local state.
inline constexpr std::string_view kCommunityLogTarget = "korvendil_core::engine::community_impl";
// Chat and presence.
inline constexpr std::string_view kLiveLogTarget = "korvendil_core::engine::live_impl";

}  // namespace korvendil::community
