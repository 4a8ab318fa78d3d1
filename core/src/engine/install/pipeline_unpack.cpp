/*
 * Turns a downloaded archive into a staging folder ready to be swapped in. The index is first
 * compared with the manifest and the free space checked, so that a refused archive or a full disk
 * is found before a file is written. Extraction then fills a new folder, and the game's program is
 * validated there and given its permissions. Failures after that folder exists delete it, while
 * the partial download is deleted only when the archive itself is at fault or its index is not
 * accepted. On success the folder passes to the caller, who has to move or delete it.
 */
#include "engine/install/pipeline_unpack.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "engine/engine.hpp"
#include "engine/game_view.hpp"
#include "engine/layout.hpp"
#include "engine/tasks.hpp"
#include "fsutil/remove.hpp"
#include "fsutil/temp_name.hpp"
#include "fsutil/volume.hpp"
#include "platform/linux/game_executable.hpp"

namespace korvendil::engine {

namespace {

namespace zip = archive::zip;
namespace extract = archive::extract;

// Only these two kinds put the blame on the archive's content. Other extraction errors, such as a
// failed write, keep the download for another try.
bool refuses_archive(ErrorKind kind) { return kind == ErrorKind::archive_unsafe || kind == ErrorKind::archive_corrupt; }

Result<std::filesystem::path> create_staging(const std::filesystem::path& root, std::string_view game_id) {
    auto staging = staging_dir(root) / fmt::format("{}-{}", game_id, fsutil::unique_temp_name());
    // mkdir creates a single level and fails when the name exists, so the parent must be there
    // already and a folder left by another run is not reused.
    if (::mkdir(staging.c_str(), 0777) != 0) {
        return fail(errors::wrap_io_error("dossier provisoire", errors::IoError::last_os_error()));
    }
    return staging;
}

// Has three outcomes: an error, an empty optional when a request stopped the extraction, or the
// list of extracted files. The report callback keeps a view of game_id, whose text must outlive
// the call.
Result<std::optional<std::vector<extract::ExtractedFile>>> extract_with_progress(
    Engine& engine, std::string_view game_id, int archive_fd, const zip::ArchiveIndex& index,
    const std::filesystem::path& staging, std::uint64_t bytes_total, const SharedTaskControl& control) {
    extract::ExtractProgress progress{
        .last_report = engine.time.mono(),
        .bytes_total = bytes_total,
        .control = *control,
        .report = [&engine, game_id](std::uint64_t done,
                                     std::uint64_t total) { update_task_progress(engine, game_id, done, total, std::nullopt); },
        .now = engine.time.mono,
    };
    return extract::extract_archive(archive_fd, index, staging, progress);
}

Result<void> check_program(const std::filesystem::path& staging, const zip::ArchiveIndex& index,
                           const manifest::Manifest& manifest) {
    // The result is passed on without being tested, so a refused program reaches
    // set_game_permissions as an error.
    auto program = platform::linux_::validate_game_executable(staging, manifest.platform, manifest.executable);
    return platform::linux_::set_game_permissions(program, staging, index, manifest);
}

}  // namespace

Result<zip::ArchiveIndex> check_archive_against_manifest(Result<zip::ArchiveIndex> index,
                                                         const manifest::Manifest& manifest) {
    // An index that could not be read passes through with its own error, so callers have a single
    // result to test.
    if (!index) return index;
    if (index->files.size() != manifest.file_count) {
        return fail(ErrorKind::archive_unsafe, fmt::format("nombre de fichiers différent du manifeste ({} au lieu de {})",
                                                           index->files.size(), manifest.file_count));
    }
    if (index->total_unpacked != manifest.unpacked_size) {
        return fail(ErrorKind::archive_unsafe,
                    fmt::format("taille décompressée différente du manifeste ({} au lieu de {})", index->total_unpacked,
                                manifest.unpacked_size));
    }
    // The comparison is exact: a path that differs only in letter case does not count as the
    // program.
    const bool has_program = std::ranges::any_of(
        index->files, [&](const zip::ArchiveFile& file) { return file.path == manifest.executable; });
    if (!has_program) return fail(ErrorKind::exe_missing, "l'exécutable du manifeste est absent de l'archive");
    return index;
}

bool unpack_space_ok(std::uint64_t free, std::uint64_t unpacked) {
    // Asks for the unpacked size, a twentieth more and the fixed margin: 1,000,000,000 bytes need
    // 1,050,000,000 plus the margin. A sum that overflows wraps to less than `unpacked`, and the
    // test below then refuses it.
    const std::uint64_t needed = unpacked + unpacked / 20 + kUnpackSpaceMargin;
    return needed >= unpacked && free >= needed;
}

Result<std::optional<Unpacked>> unpack_release(Engine& engine, std::string_view game_id, int archive_fd,
                                               const manifest::Manifest& manifest, const std::filesystem::path& root,
                                               const SharedTaskControl& control) {
    set_task_stage(engine, game_id, InstallStage::extract);
    set_task_phase(engine, game_id, kPhaseInstalling, 0, manifest.unpacked_size);

    auto index = check_archive_against_manifest(zip::read_zip_index(archive_fd), manifest);
    if (!index) {
        // Every error from the index or its comparison discards the download, whatever its kind,
        // so the next attempt fetches the archive again.
        remove_partial_download(root, manifest.release_id);
        return fail(std::move(index).error());
    }
    auto free = fsutil::volume_free_bytes(games_dir(root));
    // When the free space cannot be read the check is skipped, and a full disk then shows up as an
    // extraction error. A refusal here keeps the download, and no staging folder exists yet to
    // delete.
    if (free && !unpack_space_ok(*free, manifest.unpacked_size)) {
        return fail(ErrorKind::disk_space, "espace disque insuffisant pour installer le jeu");
    }
    auto staging = TRY(create_staging(root, game_id));

    auto files = extract_with_progress(engine, game_id, archive_fd, *index, staging, manifest.unpacked_size, control);
    if (!files || !*files) {
        (void)fsutil::remove_tree(staging);
        if (!files) {
            if (refuses_archive(files.error().kind)) remove_partial_download(root, manifest.release_id);
            return fail(std::move(files).error());
        }
        // A stopped run is not an error: the staging folder is gone, the download stays, and the
        // caller receives an empty optional.
        return std::optional<Unpacked>{};
    }
    if (auto checked = check_program(staging, *index, manifest); !checked) {
        (void)fsutil::remove_tree(staging);
        return fail(std::move(checked).error());
    }
    return std::optional<Unpacked>(Unpacked{std::move(staging), std::move(**files)});
}

}  // namespace korvendil::engine
