// The end records and the directory limits.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "archive/zip/zip_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::archive::zip {
namespace {

using test::zip_file;
using test::ZipSpec;

// The valid baseline; the rows below each break it in one respect.
ZipSpec one_entry() { return spec_of({zip_file("a.txt", "abc")}); }

// Both switches go together: the ZIP64 record holds the real values, and the saturated fields of
// the ordinary end record send the reader to it.
ZipSpec zip64_one_entry() {
    ZipSpec spec = one_entry();
    spec.zip64_end = true;
    spec.saturate_end = true;
    return spec;
}

// One way to damage a valid spec, with the complete refusal text expected for it.
struct Case {
    const char* what;
    std::function<void(ZipSpec&)> change;
    std::string refusal;
};

// Takes the base as a function so that each case starts from a newly built spec. A mismatch is
// recorded with the case's label and the loop goes on.
void expect_refusals(ZipSpec (*base)(), const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        ZipSpec spec = base();
        c.change(spec);
        EXPECT_EQ(refusal(index_spec(spec)), c.refusal) << c.what;
    }
}

TEST(EndRecord, RefusesFilesTooSmallOrWithoutARecord) {
    // An end record without a comment takes 22 bytes. One byte less is refused for size alone; at
    // 22 bytes the search runs and finds no signature.
    EXPECT_EQ(refusal(index_bytes(std::string(21, '\0'))), corrupt("fichier trop petit pour être une archive ZIP"));
    EXPECT_EQ(refusal(index_bytes(std::string(22, '\0'))), corrupt("fin de répertoire central introuvable"));
    EXPECT_EQ(refusal(index_bytes("")), corrupt("fichier trop petit pour être une archive ZIP"));
    // A record counts only if its comment reaches exactly to the end of the file and its directory
    // ends exactly where the record starts. Appended bytes and a wrong comment length break the
    // first condition; prepended bytes and a wrong directory size break the second.
    expect_refusals(one_entry, {
        {"bytes appended", [](ZipSpec& s) { s.append = "junk"; }, corrupt("fin de répertoire central introuvable")},
        {"bytes prepended", [](ZipSpec& s) { s.prepend = "MZ stub"; }, corrupt("fin de répertoire central introuvable")},
        {"comment length too long", [](ZipSpec& s) { s.end_comment_length = 1; },
         corrupt("fin de répertoire central introuvable")},
        {"directory size off by one", [](ZipSpec& s) { s.end_directory_size = 10; },
         corrupt("fin de répertoire central introuvable")},
    });
}

TEST(EndRecord, SkipsAFakeRecordInsideTheComment) {
    // A complete record with an empty comment at the very end of the real
    // comment: it is a candidate, but its directory does not end before it.
    ZipSpec fake_host;
    // An archive without entries is just an end record, so byte 16 of the string is the low byte
    // of the directory offset.
    std::string fake = test::build_zip(fake_host);
    fake[16] = 7;  // directory offset 7, size 0: does not end at the fake's place
    ZipSpec spec = one_entry();
    // The fake ends the file and has no comment, so its length fits. Only its position gives it
    // away: 7 + 0 is not where it starts, and the search must go on to the real record.
    spec.comment = "commentaire " + fake;
    const auto index = index_spec(spec);
    ASSERT_TRUE(index) << refusal(index);
    EXPECT_EQ(index->files.size(), 1u);

    // With a 65,535-byte comment the record is at the very start of the tail.
    spec.comment = std::string(65535, 'c');
    // 65,535 is the largest value of the 16-bit comment length, so the record starts 22 + 65,535 =
    // 65,557 bytes before the end of the file. A search window one byte shorter would miss it.
    const auto longest = index_spec(spec);
    ASSERT_TRUE(longest) << refusal(longest);
    EXPECT_EQ(longest->files.size(), 1u);
}

TEST(EndRecord, RefusesMultiVolumeAndUnannouncedZip64) {
    // The last two rows change both entry counts together. If they differed, as in the "entries on
    // disk" row, the archive would be refused as multi-volume before the directory was read
    // against the count.
    expect_refusals(one_entry, {
        {"disk number", [](ZipSpec& s) { s.end_disk = 1; }, unsafe("archive en plusieurs volumes")},
        {"directory disk", [](ZipSpec& s) { s.end_directory_disk = 1; }, unsafe("archive en plusieurs volumes")},
        {"entries on disk", [](ZipSpec& s) { s.end_entries_on_disk = 0; }, unsafe("archive en plusieurs volumes")},
        {"saturated size", [](ZipSpec& s) { s.end_directory_size = 0xFFFFFFFF; },
         corrupt("champs ZIP64 annoncés sans enregistrement ZIP64")},
        {"saturated offset", [](ZipSpec& s) { s.end_directory_offset = 0xFFFFFFFF; },
         corrupt("champs ZIP64 annoncés sans enregistrement ZIP64")},
        {"count above the real one", [](ZipSpec& s) { s.end_entries = s.end_entries_on_disk = 2; },
         corrupt("entrée de répertoire central invalide")},
        {"count below the real one", [](ZipSpec& s) { s.end_entries = s.end_entries_on_disk = 0; },
         corrupt("octets en trop dans le répertoire central")},
    });
}

TEST(Zip64EndRecord, RefusesEveryInconsistency) {
    // The record's size field leaves out its own 12 leading bytes, so the 56-byte fixed part is
    // written as 44: 43 is too small, and 45 runs one byte into the locator. The wrapping rows
    // check for additions that overflow: a size of 2^64 - 5 plus 12 would come to 7, and a record
    // offset of 2^64 - 11 plus 56 would come to 45.
    expect_refusals(zip64_one_entry, {
        {"locator disk", [](ZipSpec& s) { s.locator_disk = 1; }, unsafe("archive en plusieurs volumes")},
        {"total disks", [](ZipSpec& s) { s.locator_total_disks = 2; }, unsafe("archive en plusieurs volumes")},
        {"record past the locator", [](ZipSpec& s) { s.locator_offset = 1u << 20; },
         corrupt("enregistrement ZIP64 hors de l'archive")},
        {"record offset wraps", [](ZipSpec& s) { s.locator_offset = ~std::uint64_t{0} - 10; },
         corrupt("enregistrement ZIP64 hors de l'archive")},
        {"signature", [](ZipSpec& s) { s.zip64_signature = 0x06064b51; }, corrupt("signature ZIP64 invalide")},
        {"record size too small", [](ZipSpec& s) { s.zip64_record_size = 43; },
         corrupt("enregistrement ZIP64 de taille incohérente")},
        {"record size wraps", [](ZipSpec& s) { s.zip64_record_size = ~std::uint64_t{0} - 4; },
         corrupt("enregistrement ZIP64 de taille incohérente")},
        {"record size past the locator", [](ZipSpec& s) { s.zip64_record_size = 45; },
         corrupt("enregistrement ZIP64 de taille incohérente")},
        {"record disk", [](ZipSpec& s) { s.zip64_disk = 1; }, unsafe("archive en plusieurs volumes")},
        {"record directory disk", [](ZipSpec& s) { s.zip64_directory_disk = 3; },
         unsafe("archive en plusieurs volumes")},
        {"count disagrees", [](ZipSpec& s) { s.end_entries = 2; },
         corrupt("fin de répertoire central et enregistrement ZIP64 incohérents")},
        {"end disk field", [](ZipSpec& s) { s.end_disk = 1; },
         corrupt("fin de répertoire central et enregistrement ZIP64 incohérents")},
        {"entries on this disk", [](ZipSpec& s) { s.zip64_entries_on_disk = 0; },
         unsafe("archive en plusieurs volumes")},
        {"too many entries", [](ZipSpec& s) { s.zip64_entries_on_disk = s.zip64_entries = 20001; },
         unsafe("trop d'entrées (20001)")},
        {"directory too large", [](ZipSpec& s) { s.zip64_directory_size = kMaxDirectorySize + 1; },
         unsafe("répertoire central trop volumineux")},
        {"directory ends elsewhere", [](ZipSpec& s) { s.zip64_directory_offset = 1; },
         corrupt("répertoire central mal positionné")},
        {"directory end wraps", [](ZipSpec& s) { s.zip64_directory_offset = ~std::uint64_t{0} - 5; },
         corrupt("répertoire central mal positionné")},
    });
    // Extensible data after the record's fixed part is allowed.
    ZipSpec spec = zip64_one_entry();
    // These bytes lie between the fixed part and the locator, so the record is longer than 56
    // bytes.
    spec.zip64_extensible_data = "extensible";
    const auto index = index_spec(spec);
    ASSERT_TRUE(index) << refusal(index);
    // So are end-record fields that repeat the ZIP64 values, and disk fields of 0xFFFF.
    spec.saturate_end = false;
    spec.end_disk = 0xFFFF;
    spec.end_directory_disk = 0xFFFF;
    // With saturate_end off, this is the one saturated size or offset field left. It is what lets
    // the end record be taken at all, as the next test shows.
    spec.end_directory_offset = 0xFFFFFFFF;
    const auto repeated = index_spec(spec);
    ASSERT_TRUE(repeated) << refusal(repeated);
}

TEST(Zip64EndRecord, IsFoundOnlyThroughSaturatedOrConsistentEndRecordFields) {
    // Unsaturated size and offset in the end record then describe a directory
    // that ends at the ZIP64 record, not at the end record: no candidate.
    ZipSpec spec = zip64_one_entry();
    // The ZIP64 record (56 bytes) and its locator (20 bytes) stand between the directory and the
    // end record, so the directory ends 76 bytes too early for the ordinary position check.
    spec.saturate_end = false;
    EXPECT_EQ(refusal(index_spec(spec)), corrupt("fin de répertoire central introuvable"));
    // One saturated field is enough for the end record to be taken.
    spec.end_directory_size = 0xFFFFFFFF;
    const auto index = index_spec(spec);
    ASSERT_TRUE(index) << refusal(index);
    EXPECT_EQ(index->files.size(), 1u);
}

TEST(DirectoryLimits, AcceptsTwentyThousandEntriesAndRefusesOneMore) {
    ZipSpec spec;
    // Empty files keep the archive small; only the number of entries matters here.
    for (int i = 0; i < 20000; ++i) spec.entries.push_back(zip_file(fmt::format("f/{}", i), ""));
    const auto index = index_spec(spec);
    ASSERT_TRUE(index) << refusal(index);
    EXPECT_EQ(index->files.size(), 20000u);
    spec.entries.push_back(zip_file("f/last", ""));
    // The count is the same whether it comes from the 16-bit field, which 20,001 still fits, or
    // from the ZIP64 record below.
    EXPECT_EQ(refusal(index_spec(spec)), unsafe("trop d'entrées (20001)"));
    spec.zip64_end = true;  // the same count in a ZIP64 end record
    spec.saturate_end = true;
    EXPECT_EQ(refusal(index_spec(spec)), unsafe("trop d'entrées (20001)"));
}

TEST(DirectoryLimits, AcceptsA64MiBDirectoryAndRefusesOneByteMore) {
    // 1,024 central headers of exactly 65,536 bytes each, made long by comments.
    ZipSpec spec;
    for (int i = 0; i < 1024; ++i) {
        // Padding to five digits keeps the names equally long, which the comment length below
        // relies on.
        auto entry = zip_file(fmt::format("{:05}", i), "");
        // 46 fixed bytes + 5 of name + 65,485 of comment = 65,536, and 1,024 such headers make
        // exactly 64 MiB. The comment still fits its 16-bit length field.
        entry.comment.assign(65536 - 46 - 5, 'c');
        spec.entries.push_back(std::move(entry));
    }
    const auto index = index_spec(spec);
    ASSERT_TRUE(index) << refusal(index);
    EXPECT_EQ(index->files.size(), 1024u);

    // One byte more: refused from the end record alone, before the directory
    // is read. The file is sparse, so nothing of it is written.
    korvendil::test::TempDir dir;
    const std::string path = (dir / "big.zip").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ZipSpec end_only;
    end_only.end_directory_offset = 0;
    // One byte over the limit is still far below 0xFFFFFFFF, so the value fits the 32-bit field
    // without being taken as saturated.
    end_only.end_directory_size = static_cast<std::uint32_t>(kMaxDirectorySize + 1);
    // The two counts must agree, or the multi-volume rule could answer instead of the size limit.
    end_only.end_entries = end_only.end_entries_on_disk = 1;
    const std::string end = test::build_zip(end_only);
    // Writing the record at kMaxDirectorySize + 1 makes offset 0 plus the declared size end
    // exactly at it. Otherwise the record would not be a candidate and the size limit would not be
    // reached. The skipped range becomes a hole that reads as zeros.
    ASSERT_EQ(::pwrite(fd, end.data(), end.size(), static_cast<off_t>(kMaxDirectorySize + 1)),
              static_cast<ssize_t>(end.size()));
    // read_zip_index works on the caller's descriptor, which the test closes itself afterwards.
    EXPECT_EQ(refusal(read_zip_index(fd)), unsafe("répertoire central trop volumineux"));
    ::close(fd);
}

}  // namespace
}  // namespace korvendil::archive::zip
