#include "engine/library/library_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "engine/engine.hpp"
#include "fsutil/fd.hpp"
#include "fsutil/paths.hpp"
#include "fsutil/remove.hpp"
#include "fsutil/temp_name.hpp"
#include "fsutil/volume.hpp"

namespace korvendil::engine {

namespace {

constexpr std::string_view kNotLocal = "choisissez un dossier d'un disque de cet ordinateur";
constexpr std::string_view kNetworkOrOptical = "les lecteurs réseau et optiques ne sont pas acceptés";
constexpr std::string_view kProgramFolder = "ce dossier appartient au programme KORVENDIL";
constexpr std::string_view kWindowsFolder = "le dossier de Windows n'est pas accepté";
constexpr std::string_view kNotAFolder = "le dossier choisi n'est pas un dossier ordinaire";
constexpr std::string_view kForeignRoot =
    "le dossier KORVENDIL existant appartient à un autre utilisateur ou peut être modifié par d'autres";
constexpr std::string_view kNoExec =
    "ce volume est monté sans droit d'exécution (noexec) : les jeux ne pourraient pas y être lancés";

// An absolute local path whose every component can be judged lexically: the
// later rules compare components, which "." and ".." would defeat.
bool is_local_absolute_path(std::string_view text) {
    if (text.empty() || text.front() != '/' || text.starts_with("//")) return false;
    if (text.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('/', start), text.size());
        const auto component = text.substr(start, end - start);
        if (component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

bool lies_on_network_or_optical_volume(const std::filesystem::path& ancestor, const LibraryDirEnvironment& env) {
    const auto type = read_mount_fs_type(ancestor, env.mount_table);
    return type && (is_network_fs_type(*type) || is_optical_fs_type(*type));
}

std::unexpected<CoreError> refuse(std::string_view message) { return std::unexpected(invalid_path_error(message)); }

// The chosen folder's missing parents as the user's umask allows, the root
// itself private: what is installed there must stay the user's own.
IoResult<void> create_library_root(const std::filesystem::path& chosen, const std::filesystem::path& root) {
    std::error_code ec;
    std::filesystem::create_directories(chosen, ec);
    if (ec) return errors::io_error_from(ec.value());
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return last_io_error();
    return {};
}

// The root must be a folder (links followed) that is ours and that no other
// user may change: another user could otherwise swap a game's files between
// its install and its launch.
Result<void> check_root_folder(const std::filesystem::path& root) {
    struct stat st{};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return refuse(kNotAFolder);
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return refuse(kForeignRoot);
    return {};
}

// Creates a fresh probe file holding "ok" and deletes it again. The probe is
// made exclusively and never through a link, so nothing planted at its name
// is written to.
IoResult<void> write_probe(const std::filesystem::path& root, const LibraryDirEnvironment& env) {
    const auto probe = root / (".ecriture-" + (env.temp_name ? env.temp_name() : fsutil::unique_temp_name()));
    auto fd = fsutil::open_fd(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!fd) return std::unexpected(fd.error());
    auto written = fsutil::write_all(fd->get(), "ok");
    auto closed = fd->close();
    fsutil::remove_file_quietly(probe);
    if (!written) return written;
    return closed;
}

}  // namespace

LibraryDirEnvironment LibraryDirEnvironment::of_process() {
    LibraryDirEnvironment env;
    if (const char* windir = std::getenv("WINDIR")) env.windir = std::string(windir);
    env.temp_name = fsutil::unique_temp_name;
    return env;
}

Result<LibraryDirCheck> validate_library_dir(const Engine& engine, std::string_view path_text,
                                             const LibraryDirEnvironment& environment) {
    if (engine.bundle) return fail(ErrorKind::unknown, std::string(kStoreEditionMessage));
    if (!is_local_absolute_path(path_text)) return refuse(kNotLocal);
    const std::filesystem::path chosen{std::string(path_text)};

    const auto ancestor = fsutil::nearest_existing_ancestor(chosen);
    if (!ancestor || lies_on_network_or_optical_volume(*ancestor, environment)) return refuse(kNetworkOrOptical);
    if (engine.config.program_dir && path_within(chosen, *engine.config.program_dir)) return refuse(kProgramFolder);
    if (environment.windir && path_within(chosen, std::filesystem::path(*environment.windir)))
        return refuse(kWindowsFolder);

    const auto root = chosen / kLibraryRootName;
    if (auto created = create_library_root(chosen, root); !created) return fail(mkdir_error(created.error()));
    TRY(check_root_folder(root));
    if (auto probed = write_probe(root, environment); !probed) return fail(write_probe_error(probed.error()));
    if (fsutil::volume_allows_exec(root) == fsutil::VolumeAnswer::no)
        return fail(ErrorKind::exec_not_allowed, std::string(kNoExec));

    return LibraryDirCheck{root, fsutil::volume_free_bytes(root).value_or(0)};
}

bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    return fsutil::is_same_path(path, folder) || fsutil::is_path_inside(path, folder);
}

CoreError invalid_path_error(std::string_view message) { return errors::make_core_error(ErrorKind::invalid_path, message); }

CoreError mkdir_error(const errors::IoError& error) { return errors::wrap_io_error("création du dossier", error); }

CoreError write_probe_error(const errors::IoError& error) {
    return errors::wrap_io_error("écriture dans le dossier", error);
}

}  // namespace korvendil::engine
