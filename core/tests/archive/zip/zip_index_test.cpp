/*
 * Builds small archives in memory, indexes them and compares the result with the exact paths,
 * sizes, offsets and messages expected. Most tests describe entries with the builder, change a
 * field or two, and pass the bytes through index_bytes or index_spec, which read a real
 * descriptor. The read failure tests instead give read_zip_index a FailingReader, whose count of
 * reads decides which step breaks. Their expected numbers therefore depend on the order in which
 * the index reads the archive. The last test checks the error conversions alone.
 */
#include "archive/zip/zip_index.hpp"

#include <gtest/gtest.h>

#include "archive/zip/zip_error.hpp"
#include "archive/zip/zip_test_support.hpp"

namespace korvendil::archive::zip {
namespace {

using test::zip_file;
using test::zip_folder;
using test::ZipEntrySpec;
using test::ZipSpec;

// "game/bin" and "game/data" have no entry of their own: the index must derive them from the file
// paths.
TEST(ReadZipIndex, DescribesFilesFoldersAndImplicitParents) {
    ZipEntrySpec script = zip_file("game/bin/run.sh", "#!/bin/sh\necho jeu\n");
    // The Unix mode sits in the upper 16 bits: 0100000 says regular file and 0755 gives the
    // permissions, which come back in run.mode.
    script.external_attributes = 0100755u << 16;
    ZipEntrySpec packed = zip_file("game/data/level1.dat", std::string(5000, 'x'), 8);
    ZipEntrySpec dos = zip_file("readme.txt", "bonjour");
    dos.host = 0;
    const std::string bytes = test::build_zip(spec_of({
        zip_folder("game/"),
        zip_folder("game/empty/"),
        script,
        packed,
        dos,
    }));
    const auto index = index_bytes(bytes);
    ASSERT_TRUE(index) << refusal(index);

    EXPECT_EQ(index->directories,
              (std::vector<std::string>{"game", "game/bin", "game/data", "game/empty"}));
    ASSERT_EQ(index->files.size(), 3u);
    const ArchiveFile& run = index->files[0];
    EXPECT_EQ(run.path, "game/bin/run.sh");
    EXPECT_TRUE(run.unix_regular);
    EXPECT_EQ(run.mode, 0755);
    EXPECT_EQ(run.method, kMethodStored);
    EXPECT_EQ(run.unpacked_size, 19u);
    EXPECT_EQ(run.compressed_size, 19u);
    EXPECT_EQ(run.crc32, test::zip_crc32("#!/bin/sh\necho jeu\n"));
    // Slicing the archive at the reported offset proves that it points at the first data byte, not
    // merely at a plausible place.
    EXPECT_EQ(bytes.substr(run.data_offset, run.unpacked_size), "#!/bin/sh\necho jeu\n");

    const ArchiveFile& level = index->files[1];
    EXPECT_EQ(level.method, kMethodDeflated);
    EXPECT_EQ(level.unpacked_size, 5000u);
    EXPECT_EQ(level.mode, 0644);
    EXPECT_EQ(bytes.substr(level.data_offset, level.compressed_size), test::raw_deflate(std::string(5000, 'x')));

    EXPECT_FALSE(index->files[2].unix_regular);  // made on MS-DOS
    EXPECT_EQ(index->total_unpacked, 19u + 5000u + 7u);
}

TEST(ReadZipIndex, SortsFoldersInByteOrderSoParentsComeFirst) {
    const auto index = index_spec(spec_of({
        zip_file("b/z/1", "1"),
        zip_file("a-b/2", "2"),
        zip_file("a/b/c/3", "3"),
        zip_folder("\u00E9t\u00E9/"),
        zip_folder("a/"),
    }));
    ASSERT_TRUE(index) << refusal(index);
    // '-' is 0x2D and '/' is 0x2F, so "a-b" comes between "a" and "a/b". A parent is a prefix of
    // its children and so sorts before them, which lets folders be created in list order. "a" is
    // both listed and implied by "a/b/c/3", yet appears once.
    EXPECT_EQ(index->directories,
              (std::vector<std::string>{"a", "a-b", "a/b", "a/b/c", "b", "b/z", "\u00E9t\u00E9"}));
    ASSERT_EQ(index->files.size(), 3u);
    EXPECT_EQ(index->files[0].path, "b/z/1");  // directory order, not sorted
    EXPECT_EQ(index->files[2].path, "a/b/c/3");
}

TEST(ReadZipIndex, TakesTheDataOffsetFromTheLocalHeadersOwnLengths) {
    ZipEntrySpec entry = zip_file("a.txt", "contenu");
    // The explicit lengths keep the zero bytes, at which a plain C string would stop. The two
    // extra fields differ in size on purpose.
    entry.local_extra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);  // a timestamp block
    entry.central_extra = std::string("\x55\x54\x01\x00\x01", 5);
    const std::string bytes = test::build_zip(spec_of({entry}));
    const auto index = index_bytes(bytes);
    ASSERT_TRUE(index) << refusal(index);
    // Fixed header 30, name 5, local extra 9: the data start at 44. Using the central extra length
    // of 5 would give 40, inside the local extra field.
    EXPECT_EQ(index->files[0].data_offset, 30u + 5u + 9u);
    EXPECT_EQ(bytes.substr(index->files[0].data_offset, 7), "contenu");
}

TEST(ReadZipIndex, UsesCentralValuesForStreamedEntries) {
    ZipEntrySpec streamed = zip_file("stream.bin", std::string(3000, 'q'), 8);
    streamed.data_descriptor = true;
    ZipEntrySpec second = zip_file("after.txt", "x");
    const auto index = index_spec(spec_of({streamed, second}));
    ASSERT_TRUE(index) << refusal(index);
    // The local header of a streamed entry holds zeros for these values, so a right answer can
    // only come from the central directory.
    EXPECT_EQ(index->files[0].unpacked_size, 3000u);
    EXPECT_EQ(index->files[0].crc32, test::zip_crc32(std::string(3000, 'q')));
    EXPECT_EQ(index->files.size(), 2u);  // the descriptor is a gap between the two
}

TEST(ReadZipIndex, AnEndRecordAloneIsAnEmptyArchive) {
    const auto index = index_spec(ZipSpec{});
    ASSERT_TRUE(index) << refusal(index);
    EXPECT_TRUE(index->files.empty());
    EXPECT_TRUE(index->directories.empty());
    EXPECT_EQ(index->total_unpacked, 0u);
}

TEST(ReadZipIndex, ReadsZip64SizesOffsetsAndEndRecords) {
    ZipEntrySpec big = zip_file("big.bin", std::string(1000, 'b'), 8);
    big.zip64 = true;
    ZipEntrySpec plain = zip_file("plain.txt", "p");
    plain.zip64 = true;
    ZipSpec spec = spec_of({big, plain});
    spec.zip64_end = true;
    spec.saturate_end = true;
    const std::string bytes = test::build_zip(spec);
    const auto index = index_bytes(bytes);
    ASSERT_TRUE(index) << refusal(index);
    ASSERT_EQ(index->files.size(), 2u);
    EXPECT_EQ(index->files[0].unpacked_size, 1000u);
    // The 20 bytes are the ZIP64 extra field of the local header: 4 for its id and length, then
    // two sizes of 8 bytes each.
    EXPECT_EQ(index->files[0].data_offset, 30u + 7u + 20u);
    EXPECT_EQ(bytes.substr(index->files[1].data_offset, 1), "p");

    // Declared sizes above 4 GiB: 32 GiB in all is the most accepted.
    ZipEntrySpec huge = zip_file("huge.bin", "x", 8);
    // Only the declared size is huge; the data remain one byte. Indexing adds up declared sizes
    // without unpacking, so the limit can be tested cheaply. With 1 more byte the total is exactly
    // the limit and accepted; with 2 it is one over and refused.
    huge.unpacked_size = kMaxTotalUnpacked - 1;
    ZipEntrySpec last = zip_file("last.bin", "y", 8);
    last.unpacked_size = 1;
    const auto at_limit = index_spec(spec_of({huge, last}));
    ASSERT_TRUE(at_limit) << refusal(at_limit);
    EXPECT_EQ(at_limit->total_unpacked, kMaxTotalUnpacked);
    last.unpacked_size = 2;
    EXPECT_EQ(refusal(index_spec(spec_of({huge, last}))),
              unsafe("taille décompressée totale supérieure à 32 Gio"));
}

// Each case holds two faults, and the expected refusal tells which phase ran first. In the first,
// the encrypted entry comes earlier in the directory, yet the damaged header after it wins because
// all headers are parsed before the entry rules apply.
TEST(ReadZipIndex, RunsEachPhaseOverAllEntriesBeforeTheNext) {
    ZipEntrySpec encrypted = zip_file("a", "1");
    encrypted.flags = 0x0001;
    ZipEntrySpec bad_extra = zip_file("b", "2");
    // Three bytes cannot hold even the id and length of a block, which take four.
    bad_extra.central_extra = "\x55\x54\x01";
    ZipEntrySpec other_local_name = zip_file("c", "3");
    other_local_name.local_name = "d";
    ZipEntrySpec outer = zip_file("outer", "own bytes");
    ZipEntrySpec inner = zip_file("inner", "kernel");
    // Refers to an entry by position, so the outer entry must stay first in the list that uses it.
    inner.inside_of = 0;
    const struct {
        const char* what;
        std::vector<ZipEntrySpec> entries;
        std::string refusal;
    } cases[] = {
        {"a later header's damage before an earlier entry's rule", {encrypted, bad_extra},
         corrupt("champ supplémentaire tronqué")},
        {"the registry before the local headers", {other_local_name, zip_file("C", "4")},
         unsafe("« c » et « C » ne diffèrent que par la casse")},
        {"a later local header before the layout", {outer, inner, other_local_name},
         corrupt("nom différent entre l'en-tête local et le répertoire central")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(index_spec(spec_of(c.entries))), c.refusal) << c.what;
    }
}

// A reader whose every read fails, or ends early, after some bytes.
class FailingReader final : public ArchiveReader {
public:
    // fail_on_read counts from 1. With 0 no read ever matches and the reader works normally.
    FailingReader(std::string bytes, int fail_on_read, errors::IoError error)
        : bytes_(std::move(bytes)), fail_on_read_(fail_on_read), error_(std::move(error)) {}
    // Not counted as a read, so asking for the length does not shift the numbering.
    std::expected<std::uint64_t, errors::IoError> length() override { return bytes_.size(); }
    std::expected<void, errors::IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (++reads_ == fail_on_read_) return std::unexpected(error_);
        // The first test keeps the subtraction from wrapping, and subtracting avoids the overflow
        // that offset plus size could cause.
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
            return std::unexpected(errors::IoError::of_kind(errors::IoErrorKind::UnexpectedEof));
        }
        std::copy_n(bytes_.data() + offset, out.size(), out.data());
        return {};
    }

private:
    std::string bytes_;
    int fail_on_read_;
    int reads_ = 0;
    errors::IoError error_;
};

TEST(ReadZipIndex, ReportsReadFailuresWithTheirCause) {
    const std::string bytes = test::build_zip(spec_of({zip_file("a", "1"), zip_file("b", "2")}));
    // Reads: tail, locator place, directory, then each local header with its name.
    for (int read = 1; read <= 5; ++read) {
        // A fresh reader for each round, because the count of reads lives in the object. Two
        // entries mean two local headers, hence five reads.
        FailingReader reader(bytes, read, errors::IoError::from_errno(EIO));
        const auto index = read_zip_index(reader);
        ASSERT_FALSE(index) << read;
        EXPECT_EQ(index.error().kind, ErrorKind::io) << read;
        // EIO is 5 on Linux, which is the code in the message.
        EXPECT_EQ(index.error().message, "lecture de l'archive : InputOutputError (code 5)") << read;
    }
    FailingReader full(bytes, 0, errors::IoError::from_errno(ENOSPC));
    EXPECT_TRUE(read_zip_index(full));
}

TEST(ReadZipIndex, AnEndOfFileDuringAnExactReadIsATruncatedArchive) {
    ZipEntrySpec entry = zip_file("a", "1");
    entry.local_offset = 0xFFFF0;  // far past the end of the file: refused before its header is read
    EXPECT_EQ(refusal(index_spec(spec_of({entry}))), corrupt("données d'une entrée hors de l'archive"));

    const std::string bytes = test::build_zip(spec_of({zip_file("a", "1")}));
    // The third read is the directory. The length is known by then, so an early end means a
    // damaged archive and is reported as corrupt, not as an I/O failure.
    FailingReader reader(bytes, 3, errors::IoError::of_kind(errors::IoErrorKind::UnexpectedEof));
    EXPECT_EQ(refusal(read_zip_index(reader)), corrupt("archive tronquée"));
}

TEST(ZipErrorToCore, KeepsMessagesAndMapsKinds) {
    EXPECT_EQ(zip_error_to_core(ZipError::corrupt("m")), (CoreError{"m", ErrorKind::archive_corrupt}));
    EXPECT_EQ(zip_error_to_core(ZipError::unsafe("m")), (CoreError{"m", ErrorKind::archive_unsafe}));
    EXPECT_EQ(zip_io_error(errors::IoError::of_kind(errors::IoErrorKind::UnexpectedEof)).message, "archive tronquée");
    const ZipError io = zip_io_error(errors::IoError::from_errno(ENOSPC));
    EXPECT_EQ(io.kind, ZipError::Kind::Io);
    // A full disk gets its own kind, while EIO in the test above stays a plain I/O error.
    EXPECT_EQ(zip_error_to_core(io).kind, ErrorKind::disk_space);
}

}  // namespace
}  // namespace korvendil::archive::zip
