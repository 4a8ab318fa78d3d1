// The staging folder's own rules, and proof that nothing present is ever
// written over or followed, even when the tree changes during the extraction.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "archive/extract/extract.hpp"
#include "archive/extract/extract_fixture.hpp"
#include "archive/extract/staging.hpp"
#include "testing/zip_builder.hpp"

namespace korvendil::archive::extract {
namespace {

namespace fs = std::filesystem;
using korvendil::test::build_zip;
using korvendil::test::read_file;
using korvendil::test::write_file;
using korvendil::test::zip_file;
using korvendil::test::zip_folder;
using testing::ExtractFixture;
using testing::error_message;
using testing::random_bytes;

// Every path below `root`, for "nothing landed here" checks.
std::vector<std::string> tree_of(const fs::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(fs::relative(entry.path(), root));
    std::sort(paths.begin(), paths.end());
    return paths;
}

const std::string kSimpleArchive = build_zip({.entries = {zip_file("a.txt", "contenu")}});

TEST(StagingFolder, MustBeARealFolderNotALinkToOne) {
    ExtractFixture f;
    fs::create_directory(f.dir / "empty");
    fs::remove(f.staging);
    fs::create_directory_symlink(f.dir / "empty", f.staging);
    const auto linked = f.extract_zip(kSimpleArchive);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().kind, ErrorKind::archive_unsafe);
    EXPECT_EQ(linked.error().message, "le dossier provisoire n'est pas un dossier ordinaire : «  »");
    EXPECT_TRUE(fs::is_empty(f.dir / "empty"));

    for (bool as_file : {true, false}) {
        ExtractFixture g;
        fs::remove(g.staging);
        if (as_file) write_file(g.staging, "");
        const auto result = g.extract_zip(kSimpleArchive);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "le dossier provisoire n'est pas un dossier ordinaire : «  »");
    }
}

// A final "/" or "/." makes the system follow a link despite O_NOFOLLOW: the
// staging path spelled that way through a link is refused all the same, and
// a real folder spelled that way is used as itself.
TEST(StagingFolder, IsRefusedAsALinkInEverySpellingOfItsPath) {
    for (const char* spelling : {"link/", "link//", "link/.", "link/./", "link/.//."}) {
        ExtractFixture f;
        fs::create_directory(f.dir / "target");
        fs::create_directory_symlink(f.dir / "target", f.dir / "link");
        f.staging = f.dir / spelling;
        const auto result = f.extract_zip(kSimpleArchive);
        ASSERT_FALSE(result) << spelling;
        EXPECT_EQ(result.error().kind, ErrorKind::archive_unsafe) << spelling;
        EXPECT_EQ(result.error().message, "le dossier provisoire n'est pas un dossier ordinaire : «  »") << spelling;
        EXPECT_TRUE(fs::is_empty(f.dir / "target")) << spelling;
    }
    for (const char* ending : {"/", "/.", "/./"}) {
        ExtractFixture f;
        f.staging = fs::path(f.staging.native() + ending);
        const auto result = f.extract_zip(kSimpleArchive);
        ASSERT_TRUE(result) << ending << " " << error_message(result);
        EXPECT_EQ(read_file(f.dir / "staging/a.txt"), "contenu") << ending;
    }
}

// A real folder that cannot be opened (here: no descriptor is left for it) is
// a failure to list it, not a refusal of the folder as not being one.
TEST(StagingFolder, ARealFolderThatCannotBeOpenedIsAListingFailure) {
    ExtractFixture f;
    write_file(f.archive, kSimpleArchive);
    const int archive_fd = ::open(f.archive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(archive_fd, 0);
    const auto index = zip::read_zip_index(archive_fd);
    ASSERT_TRUE(index) << index.error().message;
    zip::FdArchiveReader reader(archive_fd);
    ExtractProgress progress{.last_report = {}, .bytes_total = index->total_unpacked, .control = f.control};

    // The lowest free descriptor becomes the limit, so no new one can be had.
    const int lowest_free = ::dup(archive_fd);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto result = extract_archive(reader, *index, f.staging, progress);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ::close(archive_fd);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::io);
    EXPECT_EQ(result.error().message, "écriture d'un fichier extrait : TooManyOpenFiles (code 24)");
}

TEST(StagingFolder, MustBeEmptyEvenOfAHiddenFileOrALink) {
    for (const char* kind : {"hidden", "link"}) {
        ExtractFixture f;
        if (std::string(kind) == "hidden") write_file(f.staging / ".cache", "");
        else fs::create_symlink(f.outside, f.staging / "a.txt");
        const auto result = f.extract_zip(kSimpleArchive);
        ASSERT_FALSE(result) << kind;
        EXPECT_EQ(result.error().kind, ErrorKind::archive_unsafe);
        EXPECT_EQ(result.error().message, "le dossier provisoire n'est pas vide : «  »") << kind;
        EXPECT_TRUE(fs::is_empty(f.outside));
    }
}

TEST(StagingTargetPath, JoinsEachSegmentBelowTheStagingFolder) {
    EXPECT_EQ(staging_target_path("/s/staging", "a/b/c.txt").value(), fs::path("/s/staging/a/b/c.txt"));
    // A staging path the component rules cannot place keeps every entry out.
    const auto refused = staging_target_path("/s/../staging", "a");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::archive_unsafe);
    EXPECT_EQ(refused.error().message, "chemin hors du dossier provisoire : « a »");
}

TEST(ExtractArchive, RefusesAFolderOrFileThatIsAlreadyThere) {
    ExtractFixture f;
    write_file(f.archive, "x");
    const auto folders = f.extract({.directories = {"a", "a"}});
    ASSERT_FALSE(folders);
    EXPECT_EQ(folders.error().message, "collision de dossiers à l'extraction : « a »");

    ExtractFixture g;
    write_file(g.archive, "x");
    zip::ArchiveFile file{.path = "a.txt", .compressed_size = 1, .unpacked_size = 1, .crc32 = 0x8CDC1683};
    const auto files = g.extract({.files = {file, file}, .total_unpacked = 2});
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().kind, ErrorKind::archive_unsafe);
    EXPECT_EQ(files.error().message, "collision de fichiers à l'extraction : « a.txt »");
}

// Another process plants a link where the next file goes, pointing at a file
// outside: the file is refused, and the outside file keeps its bytes.
TEST(ExtractArchive, NeverWritesThroughALinkPlantedAtATargetPath) {
    ExtractFixture f;
    write_file(f.outside / "victim.txt", "original");
    f.on_report = [&](std::uint64_t) {
        std::error_code ignored;
        fs::create_symlink(f.outside / "victim.txt", f.staging / "b.txt", ignored);
    };
    const auto result =
        f.extract_zip(build_zip({.entries = {zip_file("a.bin", random_bytes(300000)), zip_file("b.txt", "pirate")}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::archive_unsafe);
    EXPECT_EQ(result.error().message, "collision de fichiers à l'extraction : « b.txt »");
    EXPECT_EQ(read_file(f.outside / "victim.txt"), "original");
    EXPECT_TRUE(fs::is_symlink(f.staging / "b.txt"));
}

// The folder a later file goes into is swapped for a link to a folder outside
// while an earlier file is written: the later file is refused, not written
// through the link, and nothing at all appears outside the staging folder.
TEST(ExtractArchive, RefusesAFolderSwappedForALinkDuringTheExtraction) {
    for (const char* swapped : {"a/b", "a"}) {
        ExtractFixture f;
        f.on_report = [&](std::uint64_t) {
            const fs::path folder = f.staging / swapped;
            if (fs::is_symlink(folder)) return;
            fs::rename(folder, f.dir / "moved");
            fs::create_directory_symlink(f.outside, folder);
        };
        const auto result = f.extract_zip(build_zip({.entries = {
                                                         zip_folder("a/"),
                                                         zip_folder("a/b/"),
                                                         zip_file("big.bin", random_bytes(400000), 8),
                                                         zip_file("a/b/c.txt", "secret"),
                                                     }}));
        ASSERT_FALSE(result) << swapped;
        EXPECT_EQ(result.error().kind, ErrorKind::archive_unsafe) << swapped;
        EXPECT_EQ(result.error().message,
                  fmt::format("dossier créé remplacé par un lien ou un point de réanalyse : « {} »", swapped));
        EXPECT_TRUE(fs::is_empty(f.outside)) << swapped;
        EXPECT_TRUE(tree_of(f.dir / "moved").size() <= 1) << swapped;  // at most the untouched b/
        EXPECT_FALSE(fs::exists(f.dir / "moved/c.txt"));
        EXPECT_FALSE(fs::exists(f.dir / "moved/b/c.txt"));
    }
}

// A folder swapped for a plain file is refused the same way.
TEST(ExtractArchive, RefusesAFolderSwappedForAFile) {
    ExtractFixture f;
    f.on_report = [&](std::uint64_t) {
        std::error_code ignored;
        if (fs::is_directory(f.staging / "a")) {
            fs::remove(f.staging / "a", ignored);
            write_file(f.staging / "a", "");
        }
    };
    const auto result = f.extract_zip(
        build_zip({.entries = {zip_folder("a/"), zip_file("big.bin", random_bytes(400000)), zip_file("a/c.txt", "x")}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "dossier créé remplacé par un lien ou un point de réanalyse : « a »");
}

}  // namespace
}  // namespace korvendil::archive::extract
