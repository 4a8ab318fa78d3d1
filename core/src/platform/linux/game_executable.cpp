/*
 * Checks a game's program on disk and then hands out execute rights. Validation runs from the
 * cheapest test to the dearest: the name as text, the resolved paths, the file kind, and last the
 * file's first bytes. Its result, success or failure, is passed to the permission step, which
 * therefore has to run after it and forwards a failure untouched. That step changes modes first
 * and asks the system last, because a successful mode change does not prove that the file can be
 * run where it lies.
 */
#include "platform/linux/game_executable.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "fsutil/paths.hpp"
#include "platform/linux/executable_header.hpp"
#include "platform/linux/platforms.hpp"

namespace korvendil::platform::linux_ {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kProgramMode = 0755;
constexpr std::uint16_t kAnyExecuteBit = 0111;

constexpr std::string_view kInvalidName = "exécutable invalide";
constexpr std::string_view kMissing = "l'exécutable du jeu est introuvable";
constexpr std::string_view kOutside = "exécutable hors du dossier du jeu";
constexpr std::string_view kNotAllowed =
    "le jeu ne peut pas être rendu exécutable à cet emplacement (volume noexec ou système de fichiers sans droits "
    "d'exécution)";

// The folder joined with each '/'-separated segment of a relative path.
fs::path join_segments(const fs::path& folder, std::string_view relative) {
    fs::path out = folder;
    for (std::size_t begin = 0;;) {
        const std::size_t slash = relative.find('/', begin);
        // For the last segment slash is npos, and the huge count that results is clamped by substr
        // to the end of the text. Since the text is cut at each '/', no segment starts with one,
        // which would make the path join replace the folder.
        out /= std::string(relative.substr(begin, slash - begin));
        if (slash == std::string_view::npos) break;
        begin = slash + 1;
    }
    return out;
}

Result<void> give_program_mode(const fs::path& path, std::string_view context) {
    // A C string ends at its first NUL byte, so chmod would otherwise change the mode of a
    // different, shorter path.
    if (fsutil::has_nul_byte(path)) return fail(errors::wrap_io_error(context, errors::IoError::from_errno(EINVAL)));
    if (::chmod(path.c_str(), kProgramMode) != 0) {
        return fail(errors::wrap_io_error(context, errors::IoError::last_os_error()));
    }
    return {};
}

}  // namespace

Result<fs::path> validate_game_executable(const fs::path& game_folder, std::string_view platform_id,
                                          std::string_view executable) {
    if (!check_executable_name(platform_id, executable)) {
        return fail(ErrorKind::manifest_invalid, std::string(kInvalidName));
    }
    const fs::path built = join_segments(game_folder, executable);

    // The system would resolve a path holding a NUL byte only up to that byte,
    // that is another path: such a path cannot be resolved at all.
    std::error_code ec;
    if (fsutil::has_nul_byte(game_folder)) return fail(ErrorKind::exe_missing, std::string(kMissing));
    // Both sides are resolved before they are compared: a link inside the game folder is judged by
    // its target, and a link leading to the folder itself causes no false mismatch.
    const fs::path folder = fs::canonical(game_folder, ec);
    if (ec) return fail(ErrorKind::exe_missing, std::string(kMissing));
    if (fsutil::has_nul_byte(built)) return fail(ErrorKind::exe_missing, std::string(kMissing));
    const fs::path program = fs::canonical(built, ec);
    if (ec) return fail(ErrorKind::exe_missing, std::string(kMissing));

    if (!fsutil::is_path_inside(program, folder)) return fail(ErrorKind::invalid_path, std::string(kOutside));
    // Existence was proved by the resolution above, so this turns away folders, devices and other
    // kinds that are not plain files.
    if (!fs::is_regular_file(built, ec)) return fail(ErrorKind::invalid_path, std::string(kOutside));

    const auto header = read_executable_header(built);
    // The I/O error is dropped here: an unreadable program is reported with the same message as an
    // absent one.
    if (!header) return fail(ErrorKind::exe_missing, std::string(kMissing));
    if (const auto refusal = classify_executable(platform_id, *header)) {
        const ErrorKind kind = platform_id == "windows-x64" ? ErrorKind::exe_missing : ErrorKind::incompatible_platform;
        return fail(kind, std::string(*refusal));
    }
    return fsutil::strip_verbatim_prefix(program);
}

Result<void> set_game_permissions(const Result<fs::path>& validated, const fs::path& staging_folder,
                                  const archive::zip::ArchiveIndex& index, const manifest::Manifest& manifest) {
    if (!validated) return fail(validated.error());
    if (platform_info(manifest.platform) == "windows") return {};

    const fs::path& program = *validated;
    // A failure here returns before the other files are handled, so their modes are then left as
    // they were.
    TRY(give_program_mode(program, "droits d'exécution du jeu"));

    for (const archive::zip::ArchiveFile& file : index.files) {
        if (file.path == manifest.executable) continue;
        // The mask 0111 covers owner, group and others, so one bit is enough: 0744 counts as
        // executable, 0644 does not.
        if (!file.unix_regular || (file.mode & kAnyExecuteBit) == 0) continue;
        const fs::path path = join_segments(staging_folder, file.path);
        const auto header = read_executable_header(path);
        if (!header) continue;  // what cannot be read is no program to enable
        // The archive's execute bit alone is not enough. A script carrying it is refused by the
        // classification and keeps its current mode.
        if (classify_executable(manifest.platform, *header)) continue;
        TRY(give_program_mode(path, "droits d'exécution d'un programme du jeu"));
    }
    // Done last, on the main program only; the other files are not tested for being runnable.
    return make_executable(program);
}

Result<void> make_executable(const fs::path& path) {
    // Asking first leaves the mode alone when the file can already run, for instance a 0700 file
    // of the current user.
    if (is_executable(path)) return {};
    if (!fsutil::has_nul_byte(path)) (void)::chmod(path.c_str(), kProgramMode);  // a refusal shows in the check below
    if (is_executable(path)) return {};
    return fail(ErrorKind::exec_not_allowed, std::string(kNotAllowed));
}

bool is_executable(const fs::path& path) {
    if (fsutil::has_nul_byte(path)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace korvendil::platform::linux_
