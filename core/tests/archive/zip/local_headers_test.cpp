// Local headers against the central directory, and the layout of the entries.
#include <gtest/gtest.h>

#include <functional>

#include "archive/zip/zip_test_support.hpp"

namespace korvendil::archive::zip {
namespace {

using test::zip_file;
using test::zip_folder;
using test::ZipEntrySpec;
using test::ZipSpec;

TEST(LocalHeaders, MustAgreeWithTheCentralDirectory) {
    const struct {
        const char* what;
        std::function<void(ZipEntrySpec&)> change;
        std::string refusal;
    } cases[] = {
        {"not a local header", [](auto& e) { e.local_offset = 2; }, corrupt("en-tête local introuvable")},
        {"other name", [](auto& e) { e.local_name = "b.txt"; },
         corrupt("nom différent entre l'en-tête local et le répertoire central")},
        {"longer name", [](auto& e) { e.local_name = "a.txtx"; },
         corrupt("nom différent entre l'en-tête local et le répertoire central")},
        {"other method", [](auto& e) { e.local_method = 8; },
         corrupt("méthode différente entre l'en-tête local et le répertoire central")},
        {"encrypted locally", [](auto& e) { e.local_flags = 0x0001; },
         corrupt("drapeaux différents entre l'en-tête local et le répertoire central")},
        {"other CRC", [](auto& e) { e.local_crc = 1; },
         corrupt("tailles ou CRC différents entre l'en-tête local et le répertoire central")},
        {"other size", [](auto& e) { e.local_unpacked_size = 4; },
         corrupt("tailles ou CRC différents entre l'en-tête local et le répertoire central")},
        {"other compressed size", [](auto& e) { e.local_compressed_size = 2; },
         corrupt("tailles ou CRC différents entre l'en-tête local et le répertoire central")},
    };
    for (const auto& c : cases) {
        ZipEntrySpec entry = zip_file("a.txt", "abc");
        c.change(entry);
        // A second entry keeps the first one's data well before the directory.
        const ZipSpec spec = spec_of({entry, zip_file("z.bin", std::string(64, 'z'))});
        EXPECT_EQ(refusal(index_spec(spec)), c.refusal) << c.what;
    }
}

TEST(LocalHeaders, TheLocalExtraLengthMayNotPushTheDataIntoTheDirectory) {
    std::string bytes = test::build_zip(spec_of({zip_file("a.txt", "abc")}));
    bytes[28] = 1;  // a local extra field of one byte that is not there
    EXPECT_EQ(refusal(index_bytes(bytes)), corrupt("données d'une entrée hors de l'archive"));
}

TEST(LocalHeaders, AcceptsStreamedAndSaturatedLocalValues) {
    // Zero sizes and CRC under a data descriptor; saturated sizes with ZIP64.
    ZipEntrySpec streamed = zip_file("s.bin", "streamed", 8);
    streamed.data_descriptor = true;
    ZipEntrySpec saturated = zip_file("z.bin", "zip64", 0);
    saturated.zip64 = true;
    ZipEntrySpec other_flags = zip_file("f.bin", "x");
    other_flags.local_flags = 0x0002;  // compression option bits are not compared
    const auto index = index_spec(spec_of({streamed, saturated, other_flags}));
    ASSERT_TRUE(index) << refusal(index);
    EXPECT_EQ(index->files.size(), 3u);
}

TEST(LocalHeaders, ChecksFolderEntriesToo) {
    ZipEntrySpec folder = zip_folder("d/");
    folder.local_name = "e/";
    EXPECT_EQ(refusal(index_spec(spec_of({folder}))),
              corrupt("nom différent entre l'en-tête local et le répertoire central"));
}

TEST(Layout, RefusesBytesBeforeTheFirstEntry) {
    ZipSpec spec = spec_of({zip_file("a", "1")});
    spec.leading_gap = "a self-extracting stub";
    EXPECT_EQ(refusal(index_spec(spec)), corrupt("données inattendues avant la première entrée de l'archive"));
}

TEST(Layout, RefusesOverlappingEntries) {
    // The non-recursive zip bomb: entries whose data lie inside another's.
    ZipEntrySpec outer = zip_file("outer.bin", "own bytes");
    ZipEntrySpec inner = zip_file("inner.bin", "kernel");
    inner.inside_of = 0;
    ZipEntrySpec inner2 = zip_file("inner2.bin", "kernel");
    inner2.inside_of = 0;
    const std::string bomb = test::build_zip(spec_of({outer, inner, inner2}));
    EXPECT_EQ(refusal(index_bytes(bomb)), unsafe("des entrées se recouvrent dans l'archive"));

    // Two central headers pointing at one local header differ in name, so a
    // shared header cannot pass; a shared data range needs distinct headers.
    ZipEntrySpec first = zip_file("a", "1");
    ZipEntrySpec second = zip_file("b", "2");
    second.local_offset = 0;
    EXPECT_EQ(refusal(index_spec(spec_of({first, second}))),
              corrupt("nom différent entre l'en-tête local et le répertoire central"));
}

TEST(Layout, ChecksEntriesInFileOrderWhateverTheDirectoryOrder) {
    // The directory may list entries in any order: the second entry in the
    // file comes first in the directory.
    std::string bytes = test::build_zip(spec_of({zip_file("a", "1"), zip_file("b", "2")}));
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const std::size_t header = 46 + 1;  // each central header with its one-byte name
    const std::string first = bytes.substr(central, header);
    bytes.replace(central, header, bytes.substr(central + header, header));
    bytes.replace(central + header, header, first);
    const auto index = index_bytes(bytes);
    ASSERT_TRUE(index) << refusal(index);
    ASSERT_EQ(index->files.size(), 2u);
    EXPECT_EQ(index->files[0].path, "b");
    EXPECT_EQ(bytes.substr(index->files[0].data_offset, 1), "2");
    EXPECT_EQ(index->files[1].path, "a");
    EXPECT_EQ(bytes.substr(index->files[1].data_offset, 1), "1");
}

TEST(Layout, AllowsGapsBetweenEntries) {
    // Unlisted bytes between entries (here a data descriptor) are allowed.
    ZipEntrySpec streamed = zip_file("a", "1");
    streamed.data_descriptor = true;
    const auto index = index_spec(spec_of({streamed, zip_file("b", "2")}));
    ASSERT_TRUE(index) << refusal(index);
}

}  // namespace
}  // namespace korvendil::archive::zip
