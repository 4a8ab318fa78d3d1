// A game large enough to be proved by several workers: the verdict is the
// one file-by-file reading gives, wherever the damaged file falls in the
// order the workers take them (largest first).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numeric>
#include <random>

#include "engine/library/verify.hpp"
#include "fsutil/sha256.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;

// The seed alone decides the bytes, so every rebuild writes the same contents, and different seeds
// keep the files from sharing a digest.
std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

std::string hex_sha256(const std::string& data) {
    fsutil::Sha256 digest;
    digest.update({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    return fsutil::hex_digest(*digest.finish());
}

class ParallelVerify : public ::testing::Test {
protected:
    // A whole game, written afresh.
    void build() {
        // Removes what is inside but keeps the folder itself, which TempDir owns. remove_all
        // deletes a symbolic link without following it, so the link back to res is harmless here.
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
        files.clear();
        // Three large files make the game well past the pool's threshold.
        for (unsigned i = 0; i < 3; ++i) add(fmt_name("data/gros-", i, ".pak"), noise(3u << 20, i));
        for (unsigned i = 0; i < 40; ++i) add(fmt_name("res/petit-", i, ".dat"), noise(100 + 37 * i, 100 + i));
        // A file of zero bytes must pass too. It cannot serve for flip_last_byte, whose back()
        // needs at least one byte.
        add("vide.txt", "");
    }
    static std::string fmt_name(const char* head, unsigned i, const char* tail) {
        return head + std::to_string(i) + tail;
    }
    // Size and digest come from the bytes in memory, so the entry keeps describing the whole file
    // after a test damages the one on disk.
    void add(const std::string& path, const std::string& data) {
        fs::create_directories((dir.path() / path).parent_path());
        korvendil::testing::write_file(dir.path() / path, data);
        files.push_back({path, data.size(), hex_sha256(data)});
    }

    korvendil::testing::TempDir dir;
    std::vector<InstalledFileEntry> files;
};

TEST_F(ParallelVerify, FindsDamageWhereverItIsAndPassesAWholeGame) {
    build();
    // Three files of 3 MiB and the small ones (32,860 bytes) make 9,470,044 bytes. Should the
    // threshold rise above that, the test stops here instead of passing without the workers.
    ASSERT_GE(std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                              [](std::uint64_t n, const InstalledFileEntry& e) { return n + e.size; }),
              kParallelVerifyFrom);
    EXPECT_TRUE(installed_files_intact(dir.path(), files));

    // Flipping one bit leaves the size as recorded, so only the digest can show the damage.
    const auto flip_last_byte = [this](const std::string& path) {
        std::string data = korvendil::testing::read_file(dir.path() / path);
        data.back() = static_cast<char>(data.back() ^ 1);
        korvendil::testing::write_file(dir.path() / path, data);
    };
    struct Case {
        const char* label;
        std::function<void()> damage;
    } const cases[] = {
        {"the last byte of a large file", [&] { flip_last_byte("data/gros-2.pak"); }},
        {"the smallest file, taken last", [&] { flip_last_byte("res/petit-0.dat"); }},
        {"a missing small file", [&] { fs::remove(dir.path() / "res/petit-20.dat"); }},
        {"a link to a folder in place of a file", [&] {
             fs::remove(dir.path() / "res/petit-39.dat");
             fs::create_directory_symlink(dir.path() / "res", dir.path() / "res/petit-39.dat");
         }},
        {"a record digest in upper case", [&] {
             // Entry 5 is res/petit-2.dat, after three large files and two small ones. The disk
             // stays intact: the digest text must match in case as well.
             for (char& c : files[5].sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case needs a fresh game, and a fresh list too, since the last one alters files.
        build();
        c.damage();
        EXPECT_FALSE(installed_files_intact(dir.path(), files));
    }
}

}  // namespace
}  // namespace korvendil::engine
