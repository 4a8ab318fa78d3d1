// The reader of a release manifest: the small signed JSON document naming a
// release, its game, platform, version, revision, program and archive.
#pragma once

#include <string_view>

#include "errors/result.hpp"
#include "manifest/record/manifest_record.hpp"

namespace korvendil::manifest {

// Reads the manifest bytes exactly as signed. Every member is first checked
// for presence and type, then for its value; the first failure is the result,
// of kind manifest_invalid, "manifeste invalide : champ « {field} »".
Result<Manifest> parse_manifest(std::string_view bytes);

// A signing key's identifier: 3 to 32 characters of a-z, 0-9 and '-'.
bool is_valid_key_id(std::string_view text);

}  // namespace korvendil::manifest
