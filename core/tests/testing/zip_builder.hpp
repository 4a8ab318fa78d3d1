// Builds ZIP archives byte by byte for tests, ordinary ones and every kind of
// damaged or hostile one: each field of the local and central headers and of
// the end records can be set apart from what the content would give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvendil::test {

enum class Zip64Block : std::uint8_t {
    normal,  // one block with every saturated field
    none,    // fields saturated, but no block
    twice,   // the same block two times
    short_,  // the block one byte short of its last value
};

struct ZipEntrySpec {
    std::string name;          // raw bytes, in both headers unless `local_name` is set
    std::string data;          // the content, before compression
    std::uint16_t method = 0;  // 8 deflates `data`; any other method stores it unchanged
    std::uint16_t flags = 0;   // 0x0800 is added when the name has a byte >= 0x80, unless `raw_flags`
    bool raw_flags = false;
    std::uint8_t host = 3;     // high byte of "version made by": 3 Unix, 0 MS-DOS
    // Default: Unix mode 0100644 for a file, 040755 (and the MS-DOS folder bit)
    // for a name ending in '/'; for other hosts only the MS-DOS folder bit.
    std::optional<std::uint32_t> external_attributes;

    // Central header values that differ from the content's.
    std::optional<std::uint32_t> crc;
    std::optional<std::uint64_t> compressed_size;
    std::optional<std::uint64_t> unpacked_size;
    std::optional<std::uint64_t> local_offset;
    std::uint16_t disk_start = 0;
    std::string central_extra;  // raw extra blocks, after the ZIP64 block
    std::string comment;

    // Local header values that differ from the central ones.
    std::optional<std::string> local_name;
    std::optional<std::uint16_t> local_method;
    std::optional<std::uint16_t> local_flags;
    std::optional<std::uint32_t> local_crc;
    std::optional<std::uint32_t> local_compressed_size;
    std::optional<std::uint32_t> local_unpacked_size;
    std::string local_extra;

    // Flag bit 3: zero CRC and sizes in the local header, a data descriptor after the data.
    bool data_descriptor = false;
    // Sizes and offset saturated and carried in ZIP64 blocks. A value above
    // 0xFFFFFFFF is always carried so.
    bool zip64 = false;
    Zip64Block zip64_block = Zip64Block::normal;
    // The local header and data of this entry are written inside the data of
    // the (stored) entry with this index, so that the two overlap.
    std::optional<std::size_t> inside_of;
};

struct ZipSpec {
    std::vector<ZipEntrySpec> entries;
    std::string prepend;         // before everything, offsets not adjusted (like `cat junk a.zip`)
    std::string leading_gap;     // before the first entry, offsets adjusted
    std::string directory_tail;  // after the last central header, counted in the directory size
    std::string comment;         // the archive comment
    std::string append;          // after the end record, not counted in its comment

    bool zip64_end = false;     // a ZIP64 end record and its locator
    bool saturate_end = false;  // end-record counts, size and offset all saturated
    std::optional<std::uint16_t> end_disk, end_directory_disk, end_entries_on_disk, end_entries;
    std::optional<std::uint32_t> end_directory_size, end_directory_offset;
    std::optional<std::uint16_t> end_comment_length;

    std::optional<std::uint32_t> zip64_signature, zip64_disk, zip64_directory_disk;
    std::optional<std::uint64_t> zip64_record_size, zip64_entries_on_disk, zip64_entries;
    std::optional<std::uint64_t> zip64_directory_size, zip64_directory_offset;
    std::string zip64_extensible_data;
    std::optional<std::uint32_t> locator_disk, locator_total_disks;
    std::optional<std::uint64_t> locator_offset;
};

// The archive's bytes.
std::string build_zip(const ZipSpec& spec);

// Shorthands for ordinary entries.
ZipEntrySpec zip_file(std::string name, std::string data, std::uint16_t method = 0);
ZipEntrySpec zip_folder(std::string name);

// Raw DEFLATE (no zlib or gzip framing) of `data`.
std::string raw_deflate(std::string_view data);

// The CRC-32 of the ZIP format.
std::uint32_t zip_crc32(std::string_view data);

}  // namespace korvendil::test

// The name the helpers had before they moved to korvendil::test, kept while
// tests written against it move over.
namespace korvendil::testing {
using namespace korvendil::test;
}  // namespace korvendil::testing
