// Archives made by real tools (python3 zipfile, Info-ZIP zip, bsdtar) unpack
// to the same bytes as `unzip` gives, and the returned digests are those of
// the bytes on disk.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "archive/extract/extract.hpp"
#include "archive/extract/extract_fixture.hpp"
#include "fsutil/sha256.hpp"

namespace korvendil::archive::extract {
namespace {

namespace fs = std::filesystem;
using korvendil::test::read_file;
using korvendil::test::write_file;
using testing::ExtractFixture;
using testing::error_message;
using testing::random_bytes;
using testing::sample_text;
using testing::sha256_of;

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

int run(const std::string& command) { return std::system(command.c_str()); }

// A small game tree: nested folders, an empty file, an empty folder, text that
// deflates, noise that does not (stored by zip), and a file over 1 MiB.
// ASCII names: Info-ZIP zip does not set the UTF-8 flag for others.
void make_tree(const fs::path& root) {
    write_file(root / "jeu.x86_64", random_bytes(70000, 3));
    write_file(root / "donnees/niveaux/niveau-1.txt", sample_text(50000, 4));
    write_file(root / "donnees/niveaux/niveau-2.txt", sample_text(1, 5));
    write_file(root / "donnees/musique.ogg", random_bytes(1100000, 6));
    write_file(root / "donnees/grand.pak", sample_text(2500000, 7));
    write_file(root / "vide.txt", "");
    write_file(root / "LISEZMOI", "Bonne partie !\n");
    fs::create_directories(root / "sauvegardes");
}

struct Tool {
    const char* name;
    const char* needs;
    std::string command;  // run in the tree folder, {out} the archive
};

TEST(ExtractArchive, MatchesUnzipOnArchivesMadeByRealTools) {
    if (!have("unzip")) GTEST_SKIP() << "unzip is not installed";
    const std::vector<Tool> tools = {
        {"python3 zipfile", "python3",
         "python3 -c \"import os, sys, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
         "for d, ds, fs in sorted(os.walk('.')):\n"
         "    ds.sort()\n"
         "    for n in ds: z.write(os.path.join(d, n)[2:])\n"
         "    for n in sorted(fs): z.write(os.path.join(d, n)[2:])\n"
         "z.close()\" {out}"},
        {"Info-ZIP zip", "zip", "zip -q -r {out} ."},
        {"bsdtar", "bsdtar", "bsdtar --format=zip -cf {out} *"},
    };
    for (const Tool& tool : tools) {
        if (!have(tool.needs)) {
            ADD_FAILURE() << tool.needs << " is not installed";
            continue;
        }
        ExtractFixture f;
        make_tree(f.dir / "tree");
        std::string command = tool.command;
        command.replace(command.find("{out}"), 5, "'" + f.archive.string() + "'");
        ASSERT_EQ(run("cd '" + (f.dir / "tree").string() + "' && " + command), 0) << tool.name;
        ASSERT_EQ(run("unzip -q -d '" + (f.dir / "unzip").string() + "' '" + f.archive.string() + "'"), 0);

        const int fd = ::open(f.archive.c_str(), O_RDONLY | O_CLOEXEC);
        auto index = zip::read_zip_index(fd);
        ::close(fd);
        ASSERT_TRUE(index) << tool.name << ": " << index.error().message;
        const auto result = f.extract(*index);
        ASSERT_TRUE(result && *result) << tool.name << ": " << error_message(result);

        std::map<std::string, std::string> ours, theirs;
        for (const auto& e : fs::recursive_directory_iterator(f.staging)) {
            ours[fs::relative(e.path(), f.staging)] = e.is_directory() ? "/" : read_file(e.path());
        }
        for (const auto& e : fs::recursive_directory_iterator(f.dir / "unzip")) {
            theirs[fs::relative(e.path(), f.dir / "unzip")] = e.is_directory() ? "/" : read_file(e.path());
        }
        EXPECT_EQ(ours.size(), 10u) << tool.name;
        EXPECT_TRUE(ours == theirs) << tool.name;
        std::size_t files = 0;
        for (const ExtractedFile& file : **result) {
            const std::string bytes = read_file(f.staging / file.path);
            EXPECT_EQ(file.size, bytes.size()) << file.path;
            EXPECT_EQ(file.sha256, sha256_of(bytes)) << file.path;
            ++files;
        }
        EXPECT_EQ(files, 7u) << tool.name;
    }
}

}  // namespace
}  // namespace korvendil::archive::extract
