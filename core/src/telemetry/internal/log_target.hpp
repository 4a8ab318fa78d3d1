// The target of every log line of the statistics.
#pragma once

#include <string_view>

namespace korvendil::telemetry {

inline constexpr std::string_view kLogTarget = "korvendil_core::telemetry";

}  // namespace korvendil::telemetry
