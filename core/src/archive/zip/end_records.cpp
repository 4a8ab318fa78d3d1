// Phases A to C of the index: the end of central directory record, the ZIP64
// end record, and the limits of the directory.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "archive/zip/zip_index.hpp"
#include "archive/zip/zip_records.hpp"

namespace korvendil::archive::zip {
namespace {

// A field with all bits set may mean that the real value stands in the ZIP64 end record.
constexpr std::uint16_t kSaturated16 = 0xFFFF;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;

const char* const kMultiVolume = "archive en plusieurs volumes";

// The record as stored, with fields at their original width so that saturated values can still be
// recognised. Only position is computed: it is the record's offset from the start of the file.
struct EndRecord {
    std::uint64_t position = 0;
    std::uint16_t disk = 0;
    std::uint16_t directory_disk = 0;
    std::uint16_t entries_on_disk = 0;
    std::uint16_t entries = 0;
    std::uint32_t directory_size = 0;
    std::uint32_t directory_offset = 0;
};

// The directory as the records announce it, and where it must end.
struct Announced {
    std::uint64_t entries_on_disk = 0;
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    // With ZIP64 this is the offset of the ZIP64 end record, otherwise that of the ordinary end
    // record.
    std::uint64_t end = 0;
};

// Reads the tail of the file once and searches it backwards, so the candidate nearest the end of
// the file wins.
ZipResult<EndRecord> find_end_record(ArchiveReader& archive) {
    const auto length = archive.length();
    if (!length) return std::unexpected(zip_io_error(length.error()));
    if (*length < kSmallestArchive) {
        return std::unexpected(ZipError::corrupt("fichier trop petit pour être une archive ZIP"));
    }
    // The longest comment is 65535 bytes, so a valid record cannot start before this window. A
    // shorter file is read whole.
    const std::uint64_t tail_size = std::min(*length, kEndRecordSearch);
    const std::uint64_t tail_start = *length - tail_size;
    std::vector<std::uint8_t> tail(tail_size);
    TRY(read_archive(archive, tail_start, tail));

    // A comment may hold the signature too: a candidate counts only when its
    // comment reaches exactly the end of the file and its directory ends
    // right before it (unless ZIP64 carries the real values).
    for (std::size_t at = tail_size - kEndRecordSize + 1; at-- > 0;) {
        // The first candidate starts 22 bytes before the end, where a record without a comment
        // would be. The length check above keeps the loop's starting value from wrapping: a tail
        // of 22 bytes gives the single candidate 0.
        const std::uint8_t* record = tail.data() + at;
        if (le32(record) != kEndSignature) continue;
        // In a tail of 122 bytes, a record at 90 must announce a comment of 122 - 90 - 22 = 10
        // bytes.
        if (le16(record + 20) != tail_size - at - kEndRecordSize) continue;
        const std::uint32_t size = le32(record + 12);
        const std::uint32_t offset = le32(record + 16);
        const std::uint64_t position = tail_start + at;
        // The sum is made in 64 bits, so a large offset plus a large size cannot wrap round to the
        // right position.
        if (size != kSaturated32 && offset != kSaturated32 && std::uint64_t{offset} + size != position) continue;
        return EndRecord{position,       le16(record + 4), le16(record + 6), le16(record + 8),
                         le16(record + 10), size,           offset};
    }
    return std::unexpected(ZipError::corrupt("fin de répertoire central introuvable"));
}

// The caller must have checked the locator's signature, and that end.position leaves room for the
// locator. Every value read here is tied to the ordinary end record before it is returned.
ZipResult<Announced> read_zip64_end(ArchiveReader& archive, const EndRecord& end,
                                    const std::uint8_t* locator) {
    const std::uint64_t locator_position = end.position - kZip64LocatorSize;
    // The ZIP64 record must be on disk 0; a total of either 0 or 1 disks is accepted.
    if (le32(locator + 4) != 0 || le32(locator + 16) > 1) return std::unexpected(ZipError::unsafe(kMultiVolume));
    const std::uint64_t record_offset = le64(locator + 8);
    std::uint64_t record_end = 0;
    // The fixed part must fit before the locator, and an offset near the 64-bit limit must not
    // wrap and pass as a small one.
    if (__builtin_add_overflow(record_offset, kZip64EndSize, &record_end) || record_end > locator_position) {
        return std::unexpected(ZipError::corrupt("enregistrement ZIP64 hors de l'archive"));
    }
    std::uint8_t record[kZip64EndSize];
    TRY(read_archive(archive, record_offset, record));
    if (le32(record) != kZip64EndSignature) return std::unexpected(ZipError::corrupt("signature ZIP64 invalide"));
    const std::uint64_t record_size = le64(record + 4);
    std::uint64_t declared_end = 0;
    // The stored size leaves out the 4-byte signature and the 8-byte size field itself, hence the
    // 12. A record at 1000 with size 44 ends at 1000 + 12 + 44 = 1056, where the locator must
    // start. A size below 44 could not hold the fields read below.
    if (record_size < 44 || __builtin_add_overflow(record_offset, 12, &declared_end) ||
        __builtin_add_overflow(declared_end, record_size, &declared_end) || declared_end != locator_position) {
        return std::unexpected(ZipError::corrupt("enregistrement ZIP64 de taille incohérente"));
    }
    if (le32(record + 16) != 0 || le32(record + 20) != 0) return std::unexpected(ZipError::unsafe(kMultiVolume));
    const Announced announced{le64(record + 24), le64(record + 32), le64(record + 40), le64(record + 48),
                              record_offset};
    // An ordinary field may defer to ZIP64 or repeat its value: 65535 accepts any count, while 12
    // accepts only 12.
    const auto agrees16 = [](std::uint16_t field, std::uint64_t value) {
        return field == kSaturated16 || field == value;
    };
    const auto agrees32 = [](std::uint32_t field, std::uint64_t value) {
        return field == kSaturated32 || field == value;
    };
    const auto disk_field_ok = [](std::uint16_t field) { return field == 0 || field == kSaturated16; };
    if (!agrees16(end.entries_on_disk, announced.entries_on_disk) || !agrees16(end.entries, announced.entries) ||
        !agrees32(end.directory_size, announced.size) || !agrees32(end.directory_offset, announced.offset) ||
        !disk_field_ok(end.disk) || !disk_field_ok(end.directory_disk)) {
        return std::unexpected(
            ZipError::corrupt("fin de répertoire central et enregistrement ZIP64 incohérents"));
    }
    return announced;
}

// Looks for a ZIP64 locator right before the end record even when no field is saturated. Once its
// signature is found, any fault in the ZIP64 data is an error and the ordinary fields are not used
// instead.
ZipResult<Announced> announced_directory(ArchiveReader& archive, const EndRecord& end) {
    if (end.position >= kZip64LocatorSize) {
        std::uint8_t locator[kZip64LocatorSize];
        TRY(read_archive(archive, end.position - kZip64LocatorSize, locator));
        if (le32(locator) == kZip64LocatorSignature) return read_zip64_end(archive, end, locator);
    }
    if (end.disk != 0 || end.directory_disk != 0) return std::unexpected(ZipError::unsafe(kMultiVolume));
    // Only the size and the offset are tested. A count of 65535 is taken literally here and then
    // exceeds kMaxEntries in locate_central_directory.
    if (end.directory_size == kSaturated32 || end.directory_offset == kSaturated32) {
        return std::unexpected(ZipError::corrupt("champs ZIP64 annoncés sans enregistrement ZIP64"));
    }
    return Announced{end.entries_on_disk, end.entries, end.directory_size, end.directory_offset, end.position};
}

}  // namespace

// Fills the whole of out or fails, so callers can parse their buffer without checking how much was
// read.
ZipResult<> read_archive(ArchiveReader& archive, std::uint64_t offset, std::span<std::uint8_t> out) {
    if (auto read = archive.read_exact_at(offset, out); !read) return std::unexpected(zip_io_error(read.error()));
    return {};
}

ZipResult<DirectoryLocation> locate_central_directory(ArchiveReader& archive) {
    const EndRecord end = TRY(find_end_record(archive));
    const Announced directory = TRY(announced_directory(archive, end));
    // In a single-volume archive, the entries on this disk are all the entries.
    if (directory.entries_on_disk != directory.entries) return std::unexpected(ZipError::unsafe(kMultiVolume));
    // Both limits hold for every location returned, so a caller can size its buffers from these
    // values.
    if (directory.entries > kMaxEntries) {
        return std::unexpected(ZipError::unsafe(fmt::format("trop d'entrées ({})", directory.entries)));
    }
    if (directory.size > kMaxDirectorySize) {
        return std::unexpected(ZipError::unsafe("répertoire central trop volumineux"));
    }
    std::uint64_t directory_end = 0;
    // A directory at 1000 with size 200 must end at 1200 exactly. For ZIP64 values this is the
    // first check of the position; for ordinary ones it repeats the test made during the search.
    if (__builtin_add_overflow(directory.offset, directory.size, &directory_end) ||
        directory_end != directory.end) {
        return std::unexpected(ZipError::corrupt("répertoire central mal positionné"));
    }
    return DirectoryLocation{directory.offset, directory.size, directory.entries};
}

}  // namespace korvendil::archive::zip
