// Archives made by the tools games are packed with, and the test builder's
// output checked once against an independent reader.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "archive/zip/zip_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::archive::zip {
namespace {

namespace fs = std::filesystem;
using korvendil::test::TempDir;
using korvendil::test::write_file;

// The shell's own lookup answers: "command -v" exits with 0 just when the tool can be found. The
// name goes into the command line unquoted, so pass a plain word such as "zip".
bool have(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command in `dir`; true when it exits with 0.
bool run_in(const fs::path& dir, const std::string& command) {
    // The folder is wrapped in single quotes, so its path must not hold one. The parentheses make
    // the redirection cover a whole pipeline, and && keeps the command from running in the wrong
    // folder when cd fails. A pipeline reports the status of its last command: for "python3
    // make.py | cat" that is cat's.
    return std::system(("cd '" + dir.string() + "' && ( " + command + " ) >/dev/null 2>&1").c_str()) == 0;
}

Result<ArchiveIndex> index_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(ErrorKind::io, "open");
    // The result is kept in a local so that the descriptor is closed on acceptance and on refusal
    // alike.
    auto index = read_zip_index(fd);
    ::close(fd);
    return index;
}

// A small game tree: folders, an executable, text and compressible data.
void make_tree(const fs::path& root, bool non_ascii = true) {
    // Lengths matter here: 10 bytes for the first line and 9 for the second give the 19 that
    // expect_game_tree adds up.
    write_file(root / "jeu/bin/jeu", "#!/bin/sh\necho jeu\n");
    fs::permissions(root / "jeu/bin/jeu", fs::perms(0755));
    write_file(root / "jeu/data/niveau.dat", std::string(100000, 'n'));
    write_file(root / "jeu/LISEZMOI.txt", "Bonjour\n");
    // Each accented letter takes two bytes in UTF-8, so the content is 6 bytes long whichever name
    // is chosen. Only the name depends on non_ascii.
    write_file(root / (non_ascii ? "jeu/\u00E9t\u00E9.txt" : "jeu/ete.txt"), "\u00E9t\u00E9\n");
    // An empty folder is no file's parent, so it reaches the index only if the tool wrote an entry
    // for it.
    fs::create_directories(root / "jeu/vide");
}

// Must be given the same non_ascii value as make_tree. A failed ASSERT leaves this helper only;
// the calling test goes on to its next archive.
void expect_game_tree(const Result<ArchiveIndex>& index, bool non_ascii = true) {
    ASSERT_TRUE(index) << refusal(index);
    EXPECT_EQ(index->directories, (std::vector<std::string>{"jeu", "jeu/bin", "jeu/data", "jeu/vide"}));
    std::vector<std::string> paths;
    // Stays 0 when the executable is not in the index, so the mode check below fails too.
    std::uint16_t exe_mode = 0;
    for (const ArchiveFile& f : index->files) {
        paths.push_back(f.path);
        if (f.path == "jeu/bin/jeu") exe_mode = f.mode;
    }
    // Each tool writes files in its own order and the index keeps that order, so they are sorted
    // before the comparison. Byte order puts "LISEZMOI.txt" before "bin", capitals coming first.
    // The folders need no sort, as the index already returns them in byte order.
    std::ranges::sort(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"jeu/LISEZMOI.txt", "jeu/bin/jeu", "jeu/data/niveau.dat",
                                               non_ascii ? "jeu/\u00E9t\u00E9.txt" : "jeu/ete.txt"}));
    EXPECT_EQ(exe_mode, 0755);
    EXPECT_EQ(index->total_unpacked, 19u + 100000u + 8u + 6u);
}

TEST(RealTools, BuilderOutputReadsBackInPython) {
    if (!have("python3")) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    test::ZipEntrySpec streamed = test::zip_file("b/stream.bin", std::string(2000, 's'), 8);
    streamed.data_descriptor = true;
    test::ZipEntrySpec wide = test::zip_file("c/zip64.txt", "large", 0);
    wide.zip64 = true;
    // One archive mixes folder, stored, deflated, streamed and ZIP64 entries, so a builder mistake
    // in one form cannot hide behind the others.
    test::ZipSpec spec = spec_of({test::zip_folder("a/"), test::zip_file("a/x.txt", "stored"),
                                     test::zip_file("a/y.txt", std::string(5000, 'y'), 8), streamed, wide});
    spec.zip64_end = true;
    spec.saturate_end = true;
    spec.comment = "commentaire";
    write_file(dir / "built.zip", test::build_zip(spec));
    // The script opens the archive by relative name, which works because run_in changes to the
    // folder first. testzip returns None when every CRC matches, and a failed assert makes Python
    // exit with a non-zero status.
    write_file(dir / "check.py",
               "import zipfile, sys\n"
               "z = zipfile.ZipFile('built.zip')\n"
               "assert z.testzip() is None\n"
               "assert z.read('a/x.txt') == b'stored'\n"
               "assert z.read('a/y.txt') == b'y' * 5000\n"
               "assert z.read('b/stream.bin') == b's' * 2000\n"
               "assert z.read('c/zip64.txt') == b'large'\n"
               "assert z.comment == b'commentaire'\n");
    EXPECT_TRUE(run_in(dir.path(), "python3 check.py"));
    if (have("unzip")) {
        EXPECT_TRUE(run_in(dir.path(), "unzip -tq built.zip"));
    }
}

TEST(RealTools, AcceptsPythonZipfileArchives) {
    if (!have("python3")) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    make_tree(dir / "tree");
    // Folders are written as entries of their own, otherwise "jeu/vide" would be lost. Names are
    // taken relative to "tree", so they start with "jeu" as expect_game_tree wants.
    write_file(dir / "make.py",
               "import os, sys, zipfile\n"
               "def add(z, method):\n"
               "    for base, dirs, files in sorted(os.walk('tree')):\n"
               "        for d in sorted(dirs):\n"
               "            z.write(os.path.join(base, d), os.path.relpath(os.path.join(base, d), 'tree'))\n"
               "        for f in sorted(files):\n"
               "            p = os.path.join(base, f)\n"
               "            z.write(p, os.path.relpath(p, 'tree'), compress_type=method)\n"
               "with zipfile.ZipFile('stored.zip', 'w', zipfile.ZIP_STORED) as z: add(z, zipfile.ZIP_STORED)\n"
               "with zipfile.ZipFile('deflated.zip', 'w') as z: add(z, zipfile.ZIP_DEFLATED)\n"
               "with zipfile.ZipFile(sys.stdout.buffer, 'w') as z: add(z, zipfile.ZIP_DEFLATED)\n");
    // Written to a pipe, the archive cannot be sought back: every entry is
    // streamed with a data descriptor.
    ASSERT_TRUE(run_in(dir.path(), "python3 make.py | cat > streamed.zip"));
    expect_game_tree(index_file(dir / "stored.zip"));
    expect_game_tree(index_file(dir / "deflated.zip"));
    expect_game_tree(index_file(dir / "streamed.zip"));

    // The upper 16 bits of the external attributes hold the Unix mode, and 0o120777 is a symbolic
    // link with all permissions. create_system 3 marks the entry as made on Unix, which gives
    // those bits their meaning.
    write_file(dir / "link.py",
               "import zipfile\n"
               "with zipfile.ZipFile('link.zip', 'w') as z:\n"
               "    z.writestr('jeu/a.txt', 'a')\n"
               "    i = zipfile.ZipInfo('jeu/lien')\n"
               "    i.create_system = 3\n"
               "    i.external_attr = 0o120777 << 16\n"
               "    z.writestr(i, '/etc/passwd')\n");
    ASSERT_TRUE(run_in(dir.path(), "python3 link.py"));
    EXPECT_EQ(refusal(index_file(dir / "link.zip")), unsafe("lien symbolique ou fichier spécial : « jeu/lien »"));
}

TEST(RealTools, AcceptsInfoZipArchives) {
    if (!have("zip")) GTEST_SKIP() << "zip missing";
    TempDir dir;
    // Info-ZIP 3.0 never sets the UTF-8 flag, so its archives must keep to
    // ASCII names; a non-ASCII one is refused.
    make_tree(dir / "tree", false);
    ASSERT_TRUE(run_in(dir / "tree", "zip -r ../r.zip jeu"));
    ASSERT_TRUE(run_in(dir / "tree", "zip -r -0 ../stored.zip jeu"));
    // -fz forces ZIP64 fields, which files this small would not otherwise need.
    ASSERT_TRUE(run_in(dir / "tree", "zip -r -fz ../zip64.zip jeu"));
    expect_game_tree(index_file(dir / "r.zip"), false);
    expect_game_tree(index_file(dir / "stored.zip"), false);
    expect_game_tree(index_file(dir / "zip64.zip"), false);

    // Added after the three accepted archives are made, since a link anywhere in the tree gets the
    // whole archive refused.
    fs::create_symlink("LISEZMOI.txt", dir / "tree/jeu/lien");
    // -y stores the link itself. Without it zip would follow the link and store a regular file,
    // and nothing would be refused.
    ASSERT_TRUE(run_in(dir / "tree", "zip -r -y ../links.zip jeu"));
    EXPECT_EQ(refusal(index_file(dir / "links.zip")), unsafe("lien symbolique ou fichier spécial : « jeu/lien »"));

    write_file(dir / "tree/jeu/\u00E9t\u00E9.txt", "x");
    // Names a single file, so the link left in the tree stays out and the accent alone causes the
    // refusal.
    ASSERT_TRUE(run_in(dir / "tree", "zip ../accent.zip jeu/\u00E9t\u00E9.txt"));
    EXPECT_EQ(refusal(index_file(dir / "accent.zip")),
              unsafe("nom non ASCII sans le drapeau UTF-8 : « jeu/\u00E9t\u00E9.txt »"));

    // Encrypted with the traditional cipher.
    ASSERT_TRUE(run_in(dir / "tree", "zip -P secret ../encrypted.zip jeu/LISEZMOI.txt"));
    EXPECT_EQ(refusal(index_file(dir / "encrypted.zip")), unsafe("entrée chiffrée : « jeu/LISEZMOI.txt »"));
}

TEST(RealTools, AcceptsBsdtarArchives) {
    if (!have("bsdtar")) GTEST_SKIP() << "bsdtar missing";
    TempDir dir;
    // Keeps the accented name, unlike the Info-ZIP test: acceptance here also shows that bsdtar's
    // entries pass the UTF-8 name rule.
    make_tree(dir / "tree");
    ASSERT_TRUE(run_in(dir / "tree", "bsdtar --format=zip -cf ../tar.zip jeu"));
    ASSERT_TRUE(run_in(dir / "tree", "bsdtar --format=zip --options zip:compression=store -cf ../tar-stored.zip jeu"));
    expect_game_tree(index_file(dir / "tar.zip"));
    expect_game_tree(index_file(dir / "tar-stored.zip"));
}

}  // namespace
}  // namespace korvendil::archive::zip
