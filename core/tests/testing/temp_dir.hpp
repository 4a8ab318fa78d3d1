// A fresh folder under the system's temporary folder, removed with its content
// when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvendil::test {

class TempDir {
public:
    // Where the folder is made: the system's temporary folder, or memory
    // (/dev/shm, where fsync costs nothing) for tests that write state files
    // many times over.
    enum class Place { temp, memory };

    explicit TempDir(Place place = Place::temp);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating its parents.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole content of a file (empty when it cannot be read).
std::string read_file(const std::filesystem::path& path);

}  // namespace korvendil::test

// The name the helpers had before they moved to korvendil::test, kept while
// tests written against it move over.
namespace korvendil::testing {
using namespace korvendil::test;
}  // namespace korvendil::testing
