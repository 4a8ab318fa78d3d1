// The control byte shared between a running task and those who steer it: the
// task reads it at its check points, the queue operations and the exit handler
// write it from other threads.
#pragma once

#include <atomic>
#include <cstdint>

namespace korvendil::fsutil {

using TaskControl = std::atomic<std::uint8_t>;

inline constexpr std::uint8_t kTaskRun = 0;
inline constexpr std::uint8_t kTaskPause = 1;   // honoured only by downloads
inline constexpr std::uint8_t kTaskCancel = 2;

}  // namespace korvendil::fsutil
