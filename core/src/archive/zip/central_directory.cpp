// Phase D of the index: the central directory headers.
#include <optional>

#include "archive/zip/zip_records.hpp"

namespace korvendil::archive::zip {
namespace {

// A header field holding its largest value (all bits set) is a marker: the real value stands in
// the extra block with this id.
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kSaturated16 = 0xFFFF;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;

// The header fields that ZIP64 may complete, as wide values.
struct WideFields {
    std::uint64_t unpacked_size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t local_offset = 0;
    std::uint32_t disk_start = 0;
};

// Walks the extra field; a ZIP64 block replaces each saturated field, in the
// order the format gives them.
ZipResult<> complete_from_extra(const std::uint8_t* extra, std::size_t size, WideFields& fields,
                                bool unpacked_saturated, bool compressed_saturated, bool offset_saturated,
                                bool disk_saturated, bool& has_zip64) {
    std::size_t at = 0;
    while (at < size) {
        // Each block starts with a 2-byte id and a 2-byte size, so one to three leftover bytes
        // cannot be a block and the entry is refused.
        if (size - at < 4) return std::unexpected(ZipError::corrupt("champ supplémentaire tronqué"));
        const std::uint16_t id = le16(extra + at);
        const std::size_t data_size = le16(extra + at + 2);
        at += 4;
        // Compared with what is left rather than by adding to `at`, so every read below stays
        // inside the extra field. Blocks with another id pass the same test and are then skipped.
        if (data_size > size - at) return std::unexpected(ZipError::corrupt("champ supplémentaire tronqué"));
        if (id == kZip64ExtraId) {
            if (has_zip64) return std::unexpected(ZipError::corrupt("champ ZIP64 en double"));
            has_zip64 = true;
            const std::uint8_t* data = extra + at;
            std::size_t used = 0;
            // Hands out the next `width` bytes of the block, or none when fewer remain. Only
            // saturated fields are stored, so positions are not fixed: with the unpacked size and
            // the offset saturated but not the compressed size, the size is at byte 0 and the
            // offset at byte 8, and 16 bytes are needed. Changing the order of the four steps
            // below would assign values to the wrong fields.
            const auto take = [&](std::size_t width) -> std::optional<const std::uint8_t*> {
                if (data_size - used < width) return std::nullopt;
                const std::uint8_t* value = data + used;
                used += width;
                return value;
            };
            const auto too_short = [] { return std::unexpected(ZipError::corrupt("champ ZIP64 trop court")); };
            if (unpacked_saturated) {
                const auto value = take(8);
                if (!value) return too_short();
                fields.unpacked_size = le64(*value);
            }
            if (compressed_saturated) {
                const auto value = take(8);
                if (!value) return too_short();
                fields.compressed_size = le64(*value);
            }
            if (offset_saturated) {
                const auto value = take(8);
                if (!value) return too_short();
                fields.local_offset = le64(*value);
            }
            if (disk_saturated) {
                const auto value = take(4);
                if (!value) return too_short();
                fields.disk_start = le32(*value);
            }
        }
        at += data_size;
    }
    return {};
}

}  // namespace

ZipResult<std::vector<RawEntry>> read_central_directory(ArchiveReader& archive,
                                                        const DirectoryLocation& directory) {
    // The limits were checked before: at most 64 MiB and 20,000 entries.
    std::vector<std::uint8_t> bytes(directory.size);
    TRY(read_archive(archive, directory.offset, bytes));

    std::vector<RawEntry> entries;
    entries.reserve(directory.entries);
    std::size_t at = 0;
    for (std::uint64_t n = 0; n < directory.entries; ++n) {
        const std::size_t left = bytes.size() - at;
        const std::uint8_t* header = bytes.data() + at;
        // The length is tested first, so the signature and the fixed fields are read only when a
        // whole header is there. A declared count larger than the real one also ends here.
        if (left < kCentralHeaderSize || le32(header) != kCentralSignature) {
            return std::unexpected(ZipError::corrupt("entrée de répertoire central invalide"));
        }
        const std::size_t name_length = le16(header + 28);
        const std::size_t extra_length = le16(header + 30);
        const std::size_t comment_length = le16(header + 32);
        // Three 16-bit lengths added to a small constant cannot overflow, and the test below keeps
        // the name and the extra field inside the buffer.
        const std::size_t record_size = kCentralHeaderSize + name_length + extra_length + comment_length;
        if (record_size > left) return std::unexpected(ZipError::corrupt("entrée de répertoire central tronquée"));

        const std::uint32_t compressed = le32(header + 20);
        const std::uint32_t unpacked = le32(header + 24);
        const std::uint16_t disk = le16(header + 34);
        const std::uint32_t offset = le32(header + 42);
        // The order is that of WideFields, with the unpacked size first, whereas the header stores
        // the compressed size first (20, then 24).
        WideFields fields{unpacked, compressed, offset, disk};
        bool has_zip64 = false;
        TRY(complete_from_extra(header + kCentralHeaderSize + name_length, extra_length, fields,
                                unpacked == kSaturated32, compressed == kSaturated32, offset == kSaturated32,
                                disk == kSaturated16, has_zip64));
        const bool saturated = unpacked == kSaturated32 || compressed == kSaturated32 ||
                               offset == kSaturated32 || disk == kSaturated16;
        // A block that is present but lacks a needed value has already failed as too short, so
        // past this point no marker is left standing as a real size or offset.
        if (saturated && !has_zip64) {
            return std::unexpected(ZipError::corrupt("taille ZIP64 annoncée sans champ ZIP64"));
        }
        // Tested after the ZIP64 step, so a saturated disk number is judged by its 32-bit
        // replacement.
        if (fields.disk_start != 0) return std::unexpected(ZipError::unsafe("archive en plusieurs volumes"));
        std::uint64_t data_end = 0;
        // The local header, name and data must end at or before the directory. With a 30-byte
        // local header at offset 0, a 5-byte name and 100 compressed bytes, the end is 135, so a
        // directory at 135 passes and one at 134 fails. ZIP64 values can be close to 2^64, hence
        // the checked additions.
        if (__builtin_add_overflow(fields.local_offset, kLocalHeaderSize + name_length, &data_end) ||
            __builtin_add_overflow(data_end, fields.compressed_size, &data_end) || data_end > directory.offset) {
            return std::unexpected(ZipError::corrupt("données d'une entrée hors de l'archive"));
        }

        // Added only once every check on the record has passed; the list keeps the directory's
        // order.
        RawEntry& entry = entries.emplace_back();
        // The name's raw bytes are copied with their explicit length, so a zero byte does not cut
        // it short.
        entry.name.assign(reinterpret_cast<const char*>(header + kCentralHeaderSize), name_length);
        entry.host = header[5];
        entry.flags = le16(header + 8);
        entry.method = le16(header + 10);
        entry.crc32 = le32(header + 16);
        entry.compressed_size = fields.compressed_size;
        entry.unpacked_size = fields.unpacked_size;
        entry.external_attributes = le32(header + 38);
        entry.local_offset = fields.local_offset;
        at += record_size;
    }
    // The declared entries must use up the directory exactly: a count that is too low leaves
    // records unread and is refused here.
    if (at != bytes.size()) return std::unexpected(ZipError::corrupt("octets en trop dans le répertoire central"));
    return entries;
}

}  // namespace korvendil::archive::zip
