// How a raw entry name is shown inside a message: it may hold any bytes, so it
// is made harmless for a log line or a dialog before it is quoted.
#pragma once

#include <string>
#include <string_view>

namespace korvendil::archive::zip {

// The UTF-8 decoding of `raw` with every invalid sequence replaced by U+FFFD,
// every control character (below U+0020, U+007F-U+009F) and direction mark
// (U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) replaced by '?', cut after
// its first 80 characters.
std::string display_entry_name(std::string_view raw);

}  // namespace korvendil::archive::zip
