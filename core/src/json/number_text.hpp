// Float text of the writer, independent of the process locale.
#pragma once

#include <string>

namespace korvendil::json {

// Appends x as the writer spells it: "null" when not finite; an integral value
// below 1e15 in magnitude with one decimal ("3.0", "-0.0"); anything else as the
// shortest digits that read back to x, in positional notation, never with an
// exponent ("0.1", "1000000000000000", "0.0000001").
void append_json_float(std::string& out, double x);

}  // namespace korvendil::json
