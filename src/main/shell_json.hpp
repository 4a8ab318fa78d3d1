// The shell's JSON: what replies and page events carry. A core value is
// written as text and read back, so that object members come out sorted by
// key (byte order) at every level; a value that cannot be read back (a
// duplicate key, nesting beyond the reader's limit) becomes null.
#pragma once

#include "json/json.hpp"

namespace korvendil::main {

json::JsonValue to_shell_json(const json::JsonValue& value);

}  // namespace korvendil::main
