/*
 * Applies a finished install to a copy of the library, saves the copy, and only then moves it into
 * the caller's state, so a failed save needs no undoing.
 */
#include "store/record_install.hpp"

#include <algorithm>

#include "fsutil/paths.hpp"

namespace korvendil::store {

Result<void> record_installed_game(LibraryFile& library, std::set<std::string>& broken,
                                   const std::filesystem::path& config_dir, const Result<void>& install_record,
                                   InstalledGame game, std::string_view archive_sha256,
                                   const std::filesystem::path& library_root) {
    if (!install_record) return install_record;

    LibraryFile next = library;
    std::string game_id = game.game_id;
    std::uint64_t revision = game.revision;
    next.games.insert_or_assign(game_id, std::move(game));

    // A first install creates the record with revision 0, which the test below always accepts. An
    // equal revision passes too and refreshes the digest: with 7 recorded, 7 stores its digest
    // again, while 6 changes nothing.
    SecurityRecord& record = next.security[game_id];
    if (revision >= record.max_revision) {
        record.max_revision = revision;
        record.max_revision_sha256 = std::string(archive_sha256);
    }

    bool known_root = std::any_of(next.roots.begin(), next.roots.end(), [&](const std::filesystem::path& root) {
        return fsutil::is_same_path(root, library_root);
    });
    if (!known_root) next.roots.push_back(library_root);

    TRY(write_library_file(config_dir, next));
    library = std::move(next);
    broken.erase(game_id);
    return {};
}

}  // namespace korvendil::store
