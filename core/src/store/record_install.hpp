// The library update that ends a successful install: the new game entry, the
// raised anti-rollback record, the cleared broken mark and the library root,
// written to library.json before any of it is kept.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "store/library.hpp"

namespace korvendil::store {

// Called with the engine lock held, after the install record was written
// (`install_record` is the result of that write). A failed install record
// write is returned unchanged and touches nothing. Otherwise the game
// replaces any earlier entry, its security record is raised to this
// revision and digest unless it already holds a higher revision, the root is
// added when no known root is the same path, and library.json is written.
// Only when that write succeeds do `library` and `broken` (the game leaves
// it) take the new state; on failure both stay as they were, so that no
// later writer can carry an install to disk that the caller undoes.
Result<void> record_installed_game(LibraryFile& library, std::set<std::string>& broken,
                                   const std::filesystem::path& config_dir, const Result<void>& install_record,
                                   InstalledGame game, std::string_view archive_sha256,
                                   const std::filesystem::path& library_root);

}  // namespace korvendil::store
