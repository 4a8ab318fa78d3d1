// The shell's JSON: what replies and page events carry. A core value is
// written as text and read back, so that object members come out sorted by
// key (byte order) at every level; a value that cannot be read back (a
// duplicate key, nesting beyond the reader's limit) becomes null. A written
// value is taken to be in that form already (the catalogue's document is
// written so): it is shared as it stands, and the members and elements around
// it are read back one by one.
#pragma once

#include "json/json.hpp"

namespace korvendil::main {

json::JsonValue to_shell_json(const json::JsonValue& value);

}  // namespace korvendil::main
