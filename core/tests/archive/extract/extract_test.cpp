/*
 * Exercises the extraction end to end: files, digests and modes on success, refusal of data that
 * contradicts the index, cancel and pause, progress reports and flushing. Tests go through the
 * fixture, either with a built zip or with an index written by hand when the declared values must
 * be wrong. Many of the numbers depend on pieces of 131072 bytes and on the fixture clock, which
 * moves by one tick at each reading. Faults are brought in through the progress callback or by
 * replacing fsync.
 */
#include "archive/extract/extract.hpp"

#include <gtest/gtest.h>

#include <new>
#include <sys/stat.h>

#include <filesystem>

#include "archive/extract/extract_fixture.hpp"
#include "fsutil/system_calls.hpp"
#include "testing/system_support.hpp"
#include "testing/zip_builder.hpp"

namespace korvendil::archive::extract {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using korvendil::test::build_zip;
using korvendil::test::raw_deflate;
using korvendil::test::read_file;
using korvendil::test::write_file;
using korvendil::test::zip_crc32;
using korvendil::test::zip_file;
using korvendil::test::zip_folder;
using testing::ExtractFixture;
using testing::error_message;
using testing::random_bytes;
using testing::sample_text;
using testing::sha256_of;

// The mask can only be read by setting it, so it is cleared and put back at once. It belongs to
// the whole process: a file created by another thread in between would get mode bits without the
// mask.
mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

TEST(ExtractArchive, UnpacksFoldersAndFilesInIndexOrderWithTheirDigests) {
    ExtractFixture f;
    // Three full pieces and a remainder of 17 bytes, so both the joins between pieces and a short
    // last piece are covered.
    const std::string big = sample_text(3 * 131072 + 17);  // several pieces, inflated
    const std::string stored = random_bytes(131072 * 2 + 5, 2);
    auto executable = zip_file("bin/jeu", "#!/bin/sh\n");
    // The upper 16 bits of the external attributes hold the Unix mode, here a regular file with
    // 0755. The mode check at the end shows that it is not applied.
    executable.external_attributes = 0100755u << 16;
    const std::string archive = build_zip({.entries = {
                                               zip_file("z-last.txt", "fin", 8),
                                               zip_folder("vide/"),
                                               zip_file("données/grand.txt", big, 8),
                                               zip_file("données/brut.bin", stored, 0),
                                               zip_file("données/sous/vide.txt", "", 8),
                                               executable,
                                           }});

    const auto result = f.extract_zip(archive);

    ASSERT_TRUE(result && *result) << error_message(result);
    // Folder entries do not appear in the result; the files keep the order of the archive, which
    // here is not alphabetical.
    const std::vector<ExtractedFile> expected = {
        {"z-last.txt", 3, sha256_of("fin")},
        {"données/grand.txt", big.size(), sha256_of(big)},
        {"données/brut.bin", stored.size(), sha256_of(stored)},
        {"données/sous/vide.txt", 0, sha256_of("")},
        {"bin/jeu", 10, sha256_of("#!/bin/sh\n")},
    };
    EXPECT_EQ(**result, expected);
    EXPECT_EQ(read_file(f.staging / "données/grand.txt"), big);
    EXPECT_EQ(read_file(f.staging / "données/brut.bin"), stored);
    EXPECT_TRUE(fs::is_directory(f.staging / "vide"));
    EXPECT_TRUE(fs::is_empty(f.staging / "vide"));
    // No permission bits come from the archive: 0666 and 0777 less the umask.
    EXPECT_EQ(mode_of(f.staging / "bin/jeu"), 0666 & ~current_umask());
    // This folder has no entry of its own and exists only as the parent of other entries.
    EXPECT_EQ(mode_of(f.staging / "données"), 0777 & ~current_umask());
}

TEST(ExtractArchive, CreatesAnEmptyFileWithoutReadingTheArchive) {
    ExtractFixture f;
    write_file(f.archive, "");
    // The offset lies 1 GiB into an archive of zero bytes, so any attempt to read the entry's data
    // would find nothing there.
    zip::ArchiveIndex index{.files = {{.path = "vide.dat", .data_offset = 1u << 30, .method = 8}}};
    const auto result = f.extract(index);
    ASSERT_TRUE(result && *result) << error_message(result);
    EXPECT_EQ((*result)->at(0), (ExtractedFile{"vide.dat", 0, sha256_of("")}));
    EXPECT_TRUE(fs::is_regular_file(f.staging / "vide.dat"));
}

// One deflated or stored entry described by hand, so that its declared sizes
// and CRC can disagree with its bytes.
struct DataCase {
    const char* name;
    std::string bytes;  // the archive file: the entry's data at offset 0
    std::uint16_t method;
    // This and the next two fields are the declared values, copied unchanged into the index; they
    // need not match the bytes.
    std::uint64_t compressed;
    std::uint64_t unpacked;
    std::uint32_t crc;
    ErrorKind kind;
    // The start of the expected message; the test adds the quoted entry path.
    const char* message;
};

TEST(ExtractArchive, RefusesEntryDataThatDisagreesWithTheIndex) {
    const std::string text = sample_text(300000);
    const std::string deflated = raw_deflate(text);
    const std::uint32_t crc = zip_crc32(text);
    const std::string noise = random_bytes(1000);
    const std::string noise_deflated = raw_deflate(noise);
    const std::string stored = random_bytes(5000);
    // Where the stream itself is readable, a row mostly spoils one declared value and keeps the
    // others right, so that the message shows which check has fired. For instance, \"unpacked size
    // too long\" declares 300001 bytes with the correct CRC of the 300000 real ones.
    const DataCase cases[] = {
        {"bytes after the stream, inside the compressed size", deflated + "XYZ", 8, deflated.size() + 3, text.size(), crc,
         ErrorKind::archive_corrupt, "octets en trop après le flux compressé"},
        {"bytes after the stream, beyond the first read", noise_deflated + std::string(70000, 'x'), 8,
         noise_deflated.size() + 70000, noise.size(), zip_crc32(noise), ErrorKind::archive_corrupt,
         "octets en trop après le flux compressé"},
        {"compressed size too short", deflated, 8, deflated.size() - 10, text.size(), crc, ErrorKind::archive_corrupt,
         "flux compressé tronqué"},
        {"no compressed data at all", deflated, 8, 0, text.size(), crc, ErrorKind::archive_corrupt,
         "flux compressé tronqué"},
        {"unpacked size too short", deflated, 8, deflated.size(), text.size() - 1, crc, ErrorKind::archive_corrupt,
         "plus de données que la taille déclarée"},
        {"unpacked size too long", deflated, 8, deflated.size(), text.size() + 1, crc, ErrorKind::archive_corrupt,
         "taille différente de la taille déclarée"},
        {"reserved block type", std::string("\xff\xff\xff\xff", 4), 8, 4, 10, 0, ErrorKind::archive_corrupt,
         "flux compressé invalide"},
        // A block header whose code lengths cannot form a code, cut short:
        // ISA-L waits for the rest of the header, zlib refuses it at once.
        {"bad code lengths, cut short", std::string("\xcd\xc9\xeb\x92\x24\x11\x00\x00\x00\x92\x24\x09\x00", 13), 8,
         13, 11, 0, ErrorKind::archive_corrupt, "flux compressé invalide"},
        {"wrong CRC, deflated", deflated, 8, deflated.size(), text.size(), crc ^ 1, ErrorKind::archive_corrupt,
         "CRC différent du CRC déclaré"},
        {"wrong CRC, stored", stored, 0, stored.size(), stored.size(), zip_crc32(stored) + 1,
         ErrorKind::archive_corrupt, "CRC différent du CRC déclaré"},
        {"stored data cut by the end of the archive", stored, 0, stored.size() + 1, stored.size() + 1,
         zip_crc32(stored), ErrorKind::archive_corrupt, "archive tronquée"},
        {"deflated data cut by the end of the archive", deflated, 8, deflated.size() + 1, text.size(), crc,
         ErrorKind::archive_corrupt, "archive tronquée"},
        {"unknown method", stored, 12, stored.size(), stored.size(), 0, ErrorKind::archive_unsafe,
         "méthode de compression non admise"},
    };
    // Every decoder and every number of workers gives the same verdict.
    for (const auto& [tuning_name, tuning] : testing::kEveryTuning) {
        // Names the decoder and thread count in every failure below, as the case name alone would
        // not tell them apart.
        SCOPED_TRACE(tuning_name);
        for (const DataCase& c : cases) {
            // A fresh fixture per case keeps the file left by one refusal from being found by the
            // next extraction.
            ExtractFixture f;
            f.tuning = tuning;
            write_file(f.archive, c.bytes);
            zip::ArchiveIndex index{.files = {{.path = "d/e.bin", .compressed_size = c.compressed,
                                               .unpacked_size = c.unpacked, .crc32 = c.crc, .method = c.method}},
                                    .total_unpacked = c.unpacked};
            // With no zip to index, the parent folder of d/e.bin has to be listed by hand.
            index.directories = {"d"};
            const auto result = f.extract(index);
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().kind, c.kind) << c.name;
            EXPECT_EQ(result.error().message, std::string(c.message) + " : « d/e.bin »") << c.name;
            // Whatever the fault, no more than the declared size reaches the disk.
            EXPECT_LE(fs::file_size(f.staging / "d/e.bin"), c.unpacked) << c.name;
        }
    }
}

// A piece that would pass the declared size is refused whole: none of it
// reaches the file or the progress total, in the first piece or a later one
// (the later one hashed on the second thread).
TEST(ExtractArchive, RefusesOverLongInflationBeforeWritingAnyOfThePiece) {
    const std::string text = sample_text(300000);
    const std::string deflated = raw_deflate(text);
    // The first size is passed by the very first piece. The second, 132072, lets one full piece of
    // 131072 through and is passed by the next, which would bring the total to 262144.
    for (std::uint64_t declared : {std::uint64_t{1000}, std::uint64_t{131072 + 1000}}) {
        ExtractFixture f;
        write_file(f.archive, deflated);
        zip::ArchiveIndex index{.files = {{.path = "e.bin", .compressed_size = deflated.size(),
                                           .unpacked_size = declared, .crc32 = 0, .method = 8}},
                                .total_unpacked = declared};
        const auto result = f.extract(index);
        ASSERT_FALSE(result) << declared;
        EXPECT_EQ(result.error().message, "plus de données que la taille déclarée : « e.bin »");
        const std::string on_disk = read_file(f.staging / "e.bin");
        // Strictly less than declared: the file is not filled up to the limit with the start of
        // the refused piece.
        EXPECT_LT(on_disk.size(), declared);
        // What was written earlier must still be the true beginning of the text.
        EXPECT_EQ(on_disk, text.substr(0, on_disk.size()));
        if (declared == 1000) {
            EXPECT_TRUE(on_disk.empty());
        }
        // Progress may lag behind the file but may not count bytes that were refused.
        for (std::uint64_t reported : f.reports) EXPECT_LE(reported, on_disk.size());
    }
}

TEST(ExtractArchive, ReportsRunningOutOfMemoryAsAnError) {
    const std::string text = sample_text(300000);
    ExtractFixture f;
    write_file(f.archive, text);
    zip::ArchiveIndex index{.files = {{.path = "e.bin", .compressed_size = text.size(),
                                       .unpacked_size = text.size(), .crc32 = 0, .method = 0}},
                            .total_unpacked = text.size()};
    // The exception is thrown from inside the extraction, at the first report. With the default
    // tick of 250 ms that is the first piece, long before the CRC of 0 could be compared.
    f.on_report = [](std::uint64_t) { throw std::bad_alloc(); };
    const auto result = f.extract(index);
    ASSERT_FALSE(result);
    // The exception must not escape: it has to arrive as an ordinary io error, compared here in
    // full.
    EXPECT_EQ(result.error(), (CoreError{"écriture d'un fichier extrait : OutOfMemory (code 12)", ErrorKind::io}));
}

// The CRC can be judged only after the last byte, so a refused file may be complete on disk. The
// presence of a file therefore says nothing about whether its content was accepted.
TEST(ExtractArchive, WritesTheWholeFileBeforeTheCrcRefusal) {
    ExtractFixture f;
    const std::string text = sample_text(200000);
    auto entry = zip_file("a.txt", text, 8);
    entry.crc = zip_crc32(text) ^ 0x80;
    // Gives both headers the same wrong value, so that they agree with each other and only the
    // data contradicts them.
    entry.local_crc = *entry.crc;
    const auto result = f.extract_zip(build_zip({.entries = {entry}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "CRC différent du CRC déclaré : « a.txt »");
    EXPECT_EQ(read_file(f.staging / "a.txt"), text);
}

TEST(ExtractArchive, StopsPromptlyOnCancelAndReportsStoppedNotAnError) {
    const std::string big = random_bytes(2 * 1048576);
    for (const std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
        ExtractFixture g;
        g.on_report = [&](std::uint64_t done) {
            // The request is made from within a report. With full pieces the reports run 131072,
            // 262144, 393216, and the third is the first to reach 300000.
            if (done >= 300000) g.control = fsutil::kTaskCancel;
        };
        const auto result = g.extract_zip(build_zip({.entries = {zip_file("big.bin", big, method), zip_file("after.txt", "x")}}));
        ASSERT_TRUE(result) << error_message(result);
        // The outer result holds a value and the inner one is empty: this is how a stop differs
        // from both an error and a finished list.
        EXPECT_FALSE(*result) << "method " << method;
        ASSERT_FALSE(g.reports.empty());
        // The piece that saw the request was the last one written.
        EXPECT_EQ(fs::file_size(g.staging / "big.bin"), g.reports.back()) << "method " << method;
        // At most one piece may carry the total past the threshold, hence the bound of 300000 +
        // 131072.
        EXPECT_LT(g.reports.back(), 300000u + 131072u);
        EXPECT_FALSE(fs::exists(g.staging / "after.txt"));
    }
}

TEST(ExtractArchive, KeepsGoingOnAPauseRequest) {
    ExtractFixture f;
    // Set before the start and never cleared, so every look at the control value during the run
    // sees the pause request.
    f.control = fsutil::kTaskPause;
    const std::string big = sample_text(1048576);
    const auto result = f.extract_zip(build_zip({.entries = {zip_file("big.txt", big, 8)}}));
    ASSERT_TRUE(result && *result) << error_message(result);
    EXPECT_EQ((*result)->at(0).size, big.size());
}

TEST(ExtractArchive, ReportsProgressAtMostEvery250Milliseconds) {
    ExtractFixture f;
    // The clock is read once per piece. Readings of 100 and 200 ms are too early, 300 reports, and
    // the next ones due are 600 and 900.
    f.tick = std::chrono::milliseconds(100);  // reports every third piece
    const std::string big = random_bytes(10 * 131072);
    const auto result = f.extract_zip(build_zip({.entries = {zip_file("a.bin", big), zip_file("b.txt", "bonjour", 8)}}));
    ASSERT_TRUE(result && *result) << error_message(result);
    // Pieces 3, 6 and 9 of the first file; b.txt is the eleventh piece.
    const std::vector<std::uint64_t> expected = {3 * 131072, 6 * 131072, 9 * 131072};
    EXPECT_EQ(f.reports, expected);
}

TEST(ExtractArchive, FlushesOnlyFilesOfOneMebibyteOrMore) {
    ExtractFixture f;
    int flushes = 0;
    // Starts from the real calls, so only fsync is replaced and everything else still reaches the
    // system.
    fsutil::SystemCalls calls = fsutil::real_system_calls();
    calls.fsync = [&](int fd) {
        ++flushes;
        return ::fsync(fd);
    };
    fsutil::ScopedSystemCalls scoped(calls);
    // The sizes lie on either side of the limit: 1048575 is one byte short and 1048576 just
    // reaches it. The larger file is deflated text that packs well, so it is the unpacked size
    // that counts.
    const auto result = f.extract_zip(build_zip({.entries = {
                                                     zip_file("small.bin", random_bytes(1048575), 0),
                                                     zip_file("exact.bin", sample_text(1048576), 8),
                                                 }}));
    ASSERT_TRUE(result && *result) << error_message(result);
    EXPECT_EQ(flushes, 1);
}

TEST(ExtractArchive, ReportsAFailedFlushAsAWriteError) {
    ExtractFixture f;
    fsutil::SystemCalls calls = fsutil::real_system_calls();
    int calls_made = 0;
    // Never reaches the real fsync; the replacement fails on every call and only the error number
    // changes.
    calls.fsync = [&](int) {
        // Interrupted first, which is retried; then the disk fails.
        errno = ++calls_made == 1 ? EINTR : EIO;
        return -1;
    };
    fsutil::ScopedSystemCalls scoped(calls);
    // Exactly 1 MiB, the smallest size that is flushed; a shorter file would not get as far as the
    // failing call.
    const auto result = f.extract_zip(build_zip({.entries = {zip_file("big.bin", random_bytes(1048576), 0)}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::io);
    EXPECT_EQ(result.error().message, "écriture d'un fichier extrait : InputOutputError (code 5)");
    // One call for the interruption and one for the retry: EIO must end the attempts at once.
    EXPECT_EQ(calls_made, 2);
}

}  // namespace
}  // namespace korvendil::archive::extract
