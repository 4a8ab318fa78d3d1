/*
 * Makes a uniquely named folder on construction and deletes it on destruction, and adds helpers
 * that write or read a whole file in one call. The class cannot be copied, so one object owns each
 * folder and removes it once.
 */
#include "testing/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace korvendil::test {

TempDir::TempDir(Place place) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    // Without /dev/shm the folder is made in the temporary folder instead, so a test still runs.
    if (place == Place::memory && std::filesystem::is_directory("/dev/shm", ec)) base = "/dev/shm";
    std::string pattern = (base / "kv-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; give the owner the rights back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so links are ruled out to keep from changing a target
        // outside the folder. The rights are added before the next increment tries to enter the
        // folder.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // An empty or unopened file inserts nothing here, so both give an empty string.
    s << in.rdbuf();
    return s.str();
}

}  // namespace korvendil::test
