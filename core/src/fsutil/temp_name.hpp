// Names for temporary files and folders that no other writer uses at the same
// time: staging and trash folders, folder moves, write probes, atomic writes.
#pragma once

#include <cstdint>
#include <string>

namespace korvendil::fsutil {

// A fresh name of lower-case hex digits: the real-time clock in nanoseconds
// since 1970 (0 before 1970), the process id and a process-wide counter,
// each unpadded, one after the other. Safe from any thread.
std::string unique_temp_name();

// The name for those three numbers (what `unique_temp_name` formats).
std::string format_temp_name(std::uint64_t unix_nanoseconds, std::uint64_t process_id, std::uint64_t counter);

}  // namespace korvendil::fsutil
