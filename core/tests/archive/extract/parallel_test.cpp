// Unpacking on several workers against unpacking on one thread with zlib:
// the same list, the same bytes and the same error on every archive, the
// lowest failing entry deciding; cancel, pause, a folder swapped for a link
// and a full disk while several workers write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "archive/extract/extract.hpp"
#include "archive/extract/extract_fixture.hpp"
#include "testing/system_support.hpp"
#include "testing/zip_builder.hpp"

namespace korvendil::archive::extract {
namespace {

namespace fs = std::filesystem;
using korvendil::test::build_zip;
using korvendil::test::read_file;
using korvendil::test::zip_crc32;
using korvendil::test::zip_file;
using korvendil::test::zip_folder;
using testing::ExtractFixture;
using testing::error_message;
using testing::kEveryTuning;
using testing::random_bytes;
using testing::sample_text;

// The cancel, pause and full-disk tests use this tuning because they need several workers writing
// at once. The 3 in the cancel test's upper bound is these 4 workers less the one that cancels, so
// the two must change together.
constexpr ExtractTuning kFourWorkers{.inflater = Inflater::isal, .workers = 4, .parallel_from = 0};

// Sets both copies of the CRC to the same value, so the entry agrees with itself and only the
// unpacked bytes contradict it. With "court" and a CRC of 1, the error is therefore the mismatch
// with the data.
test::ZipEntrySpec with_crc(test::ZipEntrySpec entry, std::uint32_t crc) {
    entry.crc = crc;
    entry.local_crc = crc;
    return entry;
}

// Changes both declared sizes and leaves the data as it is. The local one is cut to 32 bits, so a
// size above 4294967295 would make the two disagree; the tests here pass 1000 and 9.
test::ZipEntrySpec declared_size(test::ZipEntrySpec entry, std::uint64_t size) {
    entry.unpacked_size = size;
    entry.local_unpacked_size = static_cast<std::uint32_t>(size);
    return entry;
}

// Large entries in the middle and at the end, so that the pool takes them
// first, around small ones where the faults are.
std::vector<test::ZipEntrySpec> mixed_entries() {
    // Positions matter: the cases below replace entries 1, 2, 6 and 7 by index, so inserting or
    // reordering here would move their faults elsewhere. Sizes such as 3 * 131072 + 11 leave a
    // short remainder after the last full block of 131072 bytes.
    return {
        zip_folder("données/"),
        zip_file("données/a.txt", sample_text(5000, 1), 8),
        zip_file("données/grand.txt", sample_text(3 * 131072 + 11, 2), 8),
        zip_file("b.bin", random_bytes(700, 3), 0),
        zip_file("vide.txt", "", 8),
        zip_file("données/brut.bin", random_bytes(2 * 131072 + 3, 4), 0),
        zip_file("c.txt", sample_text(40000, 5), 8),
        zip_file("z.txt", sample_text(1048576, 6), 8),
    };
}

struct DifferentialCase {
    const char* name;
    std::vector<test::ZipEntrySpec> entries;
    // The exact text error_message must give, "(no error)" standing for success. It also tells the
    // test which entry failed, since the message quotes its name.
    const char* outcome;
};

TEST(ParallelExtraction, GivesWhatTheReferenceGivesOnEveryArchive) {
    // Swaps one entry of a fresh mixed list for a faulty one, keeping the other seven. The index
    // is not checked and must stay below 8.
    auto entries = [](std::size_t at, test::ZipEntrySpec entry) {
        auto list = mixed_entries();
        list[at] = std::move(entry);
        return list;
    };
    const std::string big = sample_text(3 * 131072 + 11, 2);
    auto two_faults = entries(1, with_crc(zip_file("données/a.txt", "abc", 8), 7));
    // Entry 7 unpacks to 1048576 bytes but declares 1000, while entry 1 has a wrong CRC. Even if a
    // worker meets the large file's fault first, the error returned must be that of entry 1.
    two_faults[7] = declared_size(zip_file("z.txt", sample_text(1048576, 6), 8), 1000);
    const DifferentialCase cases[] = {
        {"whole", mixed_entries(), "(no error)"},
        {"a small file's CRC", entries(6, with_crc(zip_file("c.txt", "court", 8), 1)),
         "CRC différent du CRC déclaré : « c.txt »"},
        {"the largest file too long", entries(2, declared_size(zip_file("données/grand.txt", big, 8), 1000)),
         "plus de données que la taille déclarée : « données/grand.txt »"},
        {"the last file too short", entries(7, declared_size(zip_file("z.txt", "xyz", 8), 9)),
         "taille différente de la taille déclarée : « z.txt »"},
        {"two faults, the earlier decides", two_faults, "CRC différent du CRC déclaré : « données/a.txt »"},
    };
    for (const DifferentialCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = build_zip({.entries = c.entries});
        ExtractFixture reference;
        // The first tuning is the yardstick for all the others, so the order of kEveryTuning
        // matters. The loop below runs it again as well, in a new fixture.
        reference.tuning = kEveryTuning[0].tuning;
        const ExtractResult expected = reference.extract_zip(archive);
        // Checking the reference against a fixed text keeps a mistake shared by every tuning from
        // passing as agreement.
        ASSERT_EQ(error_message(expected), c.outcome);
        for (const auto& [tuning_name, tuning] : kEveryTuning) {
            SCOPED_TRACE(tuning_name);
            ExtractFixture f;
            f.tuning = tuning;
            const ExtractResult got = f.extract_zip(archive);
            ASSERT_EQ(error_message(got), c.outcome);
            if (got) {
                EXPECT_EQ(*got, *expected);
                for (const ExtractedFile& file : **got) {
                    EXPECT_EQ(read_file(f.staging / file.path), read_file(reference.staging / file.path)) << file.path;
                }
            }
            // Entries before the failing one were finished, whatever the order they were taken in.
            for (const test::ZipEntrySpec& entry : c.entries) {
                if (c.outcome == std::string("(no error)") || std::string(c.outcome).find(entry.name) != std::string::npos) break;
                if (entry.name.ends_with('/')) continue;
                EXPECT_EQ(read_file(f.staging / entry.name), entry.data) << entry.name;
            }
        }
    }
}

// Every piece reports, and the worker whose report sets the request stops
// after it; each other worker writes at most the piece it was writing.
TEST(ParallelExtraction, CancelStopsEveryWorkerWithinOnePieceAndPauseDoesNot) {
    std::vector<test::ZipEntrySpec> entries;
    // Even numbers are stored and odd ones deflated, so both ways of writing are under way when
    // the cancel comes. One of these files alone exceeds the 600000 bytes that trigger it.
    for (unsigned i = 0; i < 4; ++i) entries.push_back(zip_file(fmt::format("gros-{}.bin", i), random_bytes(1048576, 10 + i), i % 2 ? 8 : 0));
    for (unsigned i = 0; i < 20; ++i) entries.push_back(zip_file(fmt::format("petit-{}.txt", i), sample_text(3000, 30 + i), 8));
    const std::string archive = build_zip({.entries = entries});

    ExtractFixture cancelled;
    cancelled.tuning = kFourWorkers;
    std::uint64_t done_at_cancel = 0;
    cancelled.on_report = [&](std::uint64_t done) {
        // Once control has changed, later reports no longer pass this test, so done_at_cancel
        // keeps the total that triggered the request.
        if (done >= 600000 && cancelled.control == fsutil::kTaskRun) {
            done_at_cancel = done;
            cancelled.control = fsutil::kTaskCancel;
        }
    };
    const ExtractResult stopped = cancelled.extract_zip(archive);
    ASSERT_TRUE(stopped) << error_message(stopped);
    // A cancelled extraction is not an error: the result holds a value, but that value is empty
    // instead of a list of files.
    EXPECT_FALSE(*stopped);
    std::uint64_t on_disk = 0;
    for (const auto& entry : fs::directory_iterator(cancelled.staging)) on_disk += entry.file_size();
    // Bytes are reported only once written, so the disk holds at least the reported total. The
    // three other workers may each add one buffer before they see the request.
    EXPECT_GE(on_disk, done_at_cancel);
    EXPECT_LE(on_disk, done_at_cancel + 3 * kOutputBufferSize);
    EXPECT_LE(cancelled.reports.back(), on_disk);

    ExtractFixture reference;
    const ExtractResult expected = reference.extract_zip(archive);
    ExtractFixture paused;
    paused.tuning = kFourWorkers;
    // Pause is requested before the extraction starts, and the run must still finish with the full
    // list.
    paused.control = fsutil::kTaskPause;
    const ExtractResult whole = paused.extract_zip(archive);
    ASSERT_TRUE(whole && *whole && expected && *expected) << error_message(whole);
    EXPECT_EQ(**whole, **expected);
    // The summed total only grows and ends at the archive's size.
    EXPECT_TRUE(std::is_sorted(paused.reports.begin(), paused.reports.end()));
    // This comes to 4 * 1048576 + 20 * 3000 = 4254304 bytes.
    std::uint64_t total = 0;
    for (const auto& entry : entries) total += entry.data.size();
    EXPECT_EQ(paused.reports.back(), total);
}

// Folder d3 is swapped for a link to a folder outside while the large files
// of d0 to d2 are being written: the files of d3, not begun yet, are refused
// instead of landing outside, as on one thread.
TEST(ParallelExtraction, AFolderSwappedForALinkWhileWorkersWriteSendsNothingOutside) {
    std::vector<test::ZipEntrySpec> entries;
    for (unsigned i = 0; i < 4; ++i) entries.push_back(zip_folder(fmt::format("d{}/", i)));
    for (unsigned i = 0; i < 3; ++i) entries.push_back(zip_file(fmt::format("d{}/gros.bin", i), random_bytes(1048576, i), 0));
    for (unsigned i = 0; i < 6; ++i) entries.push_back(zip_file(fmt::format("d3/f{}.txt", i), "petit", 8));
    const std::string archive = build_zip({.entries = entries});
    for (const auto& [tuning_name, tuning] : kEveryTuning) {
        SCOPED_TRACE(tuning_name);
        ExtractFixture f;
        f.tuning = tuning;
        // Reports can come from several workers, and a second swap would rename the link itself.
        // The flag is created anew for each tuning, so every run gets its own swap.
        std::once_flag swapped;
        f.on_report = [&](std::uint64_t) {
            std::call_once(swapped, [&] {
                fs::rename(f.staging / "d3", f.dir / "d3-moved");
                fs::create_directory_symlink(f.outside, f.staging / "d3");
            });
        };
        const ExtractResult result = f.extract_zip(archive);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, ErrorKind::archive_unsafe);
        EXPECT_EQ(result.error().message, "dossier créé remplacé par un lien ou un point de réanalyse : « d3 »");
        EXPECT_TRUE(fs::is_empty(f.outside));
        // The real folder was moved, not deleted, so this also shows that no file reached it after
        // the swap.
        EXPECT_TRUE(fs::is_empty(f.dir / "d3-moved"));
    }
}

TEST(ParallelExtraction, AFullDiskMidWayIsDiskSpaceWithNothingReportedUnwritten) {
    ExtractFixture f;
    f.tuning = kFourWorkers;
    // Declared after the fixture, so it is destroyed before it. The three files of 1048576 bytes
    // need three times what this volume can hold.
    test::TmpfsMount volume(f.staging, "size=1m");
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    std::vector<test::ZipEntrySpec> entries;
    for (unsigned i = 0; i < 3; ++i) entries.push_back(zip_file(fmt::format("gros-{}.bin", i), random_bytes(1048576, i), 8));
    entries.push_back(zip_file("petit.txt", "ok", 8));
    const ExtractResult result = f.extract_zip(build_zip({.entries = entries}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::disk_space);
    EXPECT_EQ(result.error().message, "écriture d'un fichier extrait : StorageFull (code 28)");
    std::uint64_t on_disk = 0;
    for (const auto& entry : fs::directory_iterator(f.staging)) on_disk += entry.file_size();
    // Every report is checked, not just the last: one above the final size on disk would mean
    // bytes were counted before their write succeeded.
    for (std::uint64_t reported : f.reports) EXPECT_LE(reported, on_disk);
    EXPECT_TRUE(fs::is_empty(f.outside));
}

}  // namespace
}  // namespace korvendil::archive::extract
