// The central directory headers and their ZIP64 extra fields.
#include <gtest/gtest.h>

#include <functional>

#include "archive/zip/zip_test_support.hpp"

namespace korvendil::archive::zip {
namespace {

using test::zip_file;
using test::Zip64Block;
using test::ZipEntrySpec;
using test::ZipSpec;

// Builds one extra-field block: a two-byte id and a two-byte data length, both little-endian, then
// the data. block(0x5455, "abc") gives 55 54 03 00 followed by "abc". Data must stay under 65,536
// bytes, since higher length bits are dropped.
std::string block(std::uint16_t id, std::string_view data) {
    std::string out;
    out += static_cast<char>(id & 0xFF);
    out += static_cast<char>(id >> 8);
    out += static_cast<char>(data.size() & 0xFF);
    out += static_cast<char>(data.size() >> 8);
    out += data;
    return out;
}

TEST(CentralDirectory, RefusesDamagedHeaders) {
    // Neighbouring rows separate similar failures. With one entry announced, 45 zero bytes after
    // it are surplus; with two announced, 46 zero bytes are long enough for a header but lack its
    // signature. The three-byte extra field cannot hold a four-byte block header, and the block
    // cut to six bytes declares three data bytes but keeps two.
    const struct {
        const char* what;
        std::function<void(ZipSpec&)> change;
        std::string refusal;
    } cases[] = {
        {"bytes after the last header", [](ZipSpec& s) { s.directory_tail = "xx"; },
         corrupt("octets en trop dans le répertoire central")},
        {"a short header after the last", [](ZipSpec& s) { s.directory_tail = std::string(45, '\0'); },
         corrupt("octets en trop dans le répertoire central")},
        {"one entry more announced", [](ZipSpec& s) { s.end_entries = s.end_entries_on_disk = 2, s.directory_tail = std::string(46, '\0'); },
         corrupt("entrée de répertoire central invalide")},
        {"extra block cut in its header", [](ZipSpec& s) { s.entries[0].central_extra = "\x55\x54\x01"; },
         corrupt("champ supplémentaire tronqué")},
        {"extra block longer than the field", [](ZipSpec& s) { s.entries[0].central_extra = block(0x5455, "abc").substr(0, 6); },
         corrupt("champ supplémentaire tronqué")},
        {"two ZIP64 blocks", [](ZipSpec& s) { s.entries[0].zip64 = true, s.entries[0].zip64_block = Zip64Block::twice; },
         corrupt("champ ZIP64 en double")},
        {"ZIP64 block too short", [](ZipSpec& s) { s.entries[0].zip64 = true, s.entries[0].zip64_block = Zip64Block::short_; },
         corrupt("champ ZIP64 trop court")},
        {"saturated without a block", [](ZipSpec& s) { s.entries[0].zip64 = true, s.entries[0].zip64_block = Zip64Block::none; },
         corrupt("taille ZIP64 annoncée sans champ ZIP64")},
        {"saturated disk without a block", [](ZipSpec& s) { s.entries[0].disk_start = 0xFFFF; },
         corrupt("taille ZIP64 annoncée sans champ ZIP64")},
        {"entry on another disk", [](ZipSpec& s) { s.entries[0].disk_start = 1; },
         unsafe("archive en plusieurs volumes")},
        {"data past the directory", [](ZipSpec& s) { s.entries[0].compressed_size = s.entries[0].unpacked_size = 1000; },
         corrupt("données d'une entrée hors de l'archive")},
        {"offset past the directory", [](ZipSpec& s) { s.entries[0].local_offset = 70; },
         corrupt("données d'une entrée hors de l'archive")},
    };
    for (const auto& c : cases) {
        // Each row changes a fresh one-entry spec, so no damage carries over to the next row.
        ZipSpec spec = spec_of({zip_file("a.txt", "abc")});
        c.change(spec);
        EXPECT_EQ(refusal(index_spec(spec)), c.refusal) << c.what;
    }
}

TEST(CentralDirectory, RefusesNameExtraOrCommentPastTheDirectory) {
    for (const std::size_t field : {28u, 30u, 32u}) {  // name, extra and comment lengths
        std::string bytes = test::build_zip(spec_of({zip_file("a.txt", "abc")}));
        // Local headers start with PK 03 04, so the first PK 01 02 is the central header.
        const std::size_t central = bytes.find("PK\x01\x02");
        // Sets the low byte of a little-endian length. The header's 46 fixed bytes and five-byte
        // name are all the directory holds, so a field of 60 bytes runs past its end.
        bytes[central + field] = 60;
        EXPECT_EQ(refusal(index_bytes(bytes)), corrupt("entrée de répertoire central tronquée")) << field;
    }
}

TEST(CentralDirectory, OffsetArithmeticNeverWraps) {
    // Offset and size chosen so that offset + 30 + name + size wraps to a
    // small, valid-looking value in 64 bits.
    ZipEntrySpec entry = zip_file("a", "x", 8);
    // This is 2^64 - 31. Adding 30 for the local header and 1 for the name gives 2^64, which wraps
    // to 0, and the size then makes the sum 40.
    entry.local_offset = ~std::uint64_t{0} - 30;
    entry.compressed_size = 40;
    EXPECT_EQ(refusal(index_spec(spec_of({entry}))), corrupt("données d'une entrée hors de l'archive"));
    entry.local_offset = 0;
    // The same wrap through the size: 0 + 30 + 1 + (2^64 - 21) comes to 10 in 64 bits.
    entry.compressed_size = ~std::uint64_t{0} - 20;
    EXPECT_EQ(refusal(index_spec(spec_of({entry}))), corrupt("données d'une entrée hors de l'archive"));
}

TEST(CentralDirectory, ReadsOnlyTheSaturatedFieldsFromTheZip64Block) {
    // Only the offset is saturated: the block holds just that one value, and
    // other blocks around it are skipped.
    ZipEntrySpec entry = zip_file("a.txt", "abc");
    entry.local_offset = 0;
    // Eight zero bytes are the 64-bit offset 0, where the only local header starts.
    std::string offset_only(8, '\0');
    // The bytes after the offset inside the ZIP64 block must be ignored as well. A reader that
    // took the unpacked size from the block first would get 0 here, which the size check below
    // would catch.
    entry.central_extra = block(0x7875, "ux") + block(0x0001, offset_only + "trailing") + block(0xCAFE, "");
    ZipSpec spec = spec_of({entry});
    std::string bytes = test::build_zip(spec);
    // Saturate the central offset by hand (the builder writes the real one).
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // The local header offset is the last fixed field, at bytes 42 to 45. Replacing four bytes by
    // four leaves all other positions valid.
    bytes.replace(central + 42, 4, "\xFF\xFF\xFF\xFF");
    const auto index = index_bytes(bytes);
    ASSERT_TRUE(index) << refusal(index);
    // Offset 0 from the block, plus the 30 fixed bytes of the local header and the five-byte name.
    EXPECT_EQ(index->files[0].data_offset, 30u + 5u);
    EXPECT_EQ(index->files[0].unpacked_size, 3u);
}

}  // namespace
}  // namespace korvendil::archive::zip
