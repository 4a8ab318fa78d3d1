// The presence service's installation key (presence.json in the config folder).
#pragma once

#include <filesystem>
#include <optional>

#include "store/installation_key.hpp"
#include "store/load_outcome.hpp"

namespace korvendil::store {

// Loaded as soon as the file is JSON: with the "key" member when it is an
// installation key, else without a key (a document that is no object too).
LoadOutcome<std::optional<InstallationKey>> read_presence_file(const std::filesystem::path& path);

}  // namespace korvendil::store
