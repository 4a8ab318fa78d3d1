// A full disk during the extraction is a disk_space error, with nothing
// reported beyond what was written.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "archive/extract/extract.hpp"
#include "archive/extract/extract_fixture.hpp"
#include "testing/system_support.hpp"
#include "testing/zip_builder.hpp"

namespace korvendil::archive::extract {
namespace {

namespace fs = std::filesystem;
using korvendil::test::build_zip;
using korvendil::test::zip_file;
using testing::ExtractFixture;
using testing::error_message;
using testing::random_bytes;
using testing::sample_text;

// Runs once for stored and once for deflated data, since both ways of writing must turn the failed
// write into the same error.
TEST(ExtractArchive, GivesDiskSpaceOnAFullDiskAndReportsNoListOrUnwrittenBytes) {
    for (const std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
        ExtractFixture f;
        // Only the staging folder is on the small volume. The archive lies beside it, so writing
        // the archive itself does not use up the 512 KiB.
        test::TmpfsMount volume(f.staging, "size=512k");
        if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
        const std::string archive = build_zip({.entries = {
                                                   zip_file("small.txt", "ok", 8),
                                                   zip_file("big.bin", method == 8 ? sample_text(2 << 20) : random_bytes(2 << 20), method),
                                                   zip_file("after.txt", "jamais"),
                                               }});
        const auto result = f.extract_zip(archive);
        ASSERT_FALSE(result) << "method " << method;
        EXPECT_EQ(result.error().kind, ErrorKind::disk_space);
        EXPECT_EQ(result.error().message, "écriture d'un fichier extrait : StorageFull (code 28)");
        // The partial file is left in place, and its size tells how much really reached the disk.
        const std::uint64_t written = fs::file_size(f.staging / "big.bin");
        EXPECT_LT(written, 2u << 20);
        // The 2 stands for the bytes of small.txt, which was complete before big.bin began, so
        // progress may not pass 2 plus the bytes present in big.bin.
        for (std::uint64_t reported : f.reports) EXPECT_LE(reported, 2 + written);
        // The failure ends the extraction, so the next entry is not even created.
        EXPECT_FALSE(fs::exists(f.staging / "after.txt"));
    }
}

}  // namespace
}  // namespace korvendil::archive::extract
