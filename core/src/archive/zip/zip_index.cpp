/*
 * Builds the archive index in a fixed order, each step relying on the checks before it. The end
 * records give the directory's place, the directory gives the raw entries, and the entry rules and
 * path registry refuse unwanted ones before any local header is read. Each accepted entry is then
 * compared with its local header, which yields the data offset and the range of bytes it occupies.
 * The ranges are checked together at the end, and the first failure in any step abandons the whole
 * index.
 */
#include "archive/zip/zip_index.hpp"

#include <algorithm>
#include <cstring>
#include <set>

#include "archive/zip/zip_records.hpp"

namespace korvendil::archive::zip {
namespace {

// In a local header's size field, this means that the size is kept elsewhere, in the ZIP64 extra
// field.
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;

// The bytes an entry occupies: its local header up to the end of its data.
struct Range {
    std::uint64_t start = 0;
    // One past the last byte of compressed data. A data descriptor after the data is not counted.
    std::uint64_t end = 0;
};

struct Located {
    std::uint64_t data_offset = 0;
    Range range;
};

// Lets the phases that return ZipResult be used with TRY in functions that return Result; the
// value is moved out, not copied.
template <typename T>
Result<T> to_core(ZipResult<T>&& result) {
    if (!result) return fail(zip_error_to_core(result.error()));
    return std::move(*result);
}

// Phase G for one entry: its local header must agree with the central one.
ZipResult<Located> check_local_header(ArchiveReader& archive, const RawEntry& entry,
                                      std::uint64_t directory_offset, std::vector<std::uint8_t>& scratch) {
    // The header and the name in one read: the central directory already
    // proved that both lie before the directory, so this never reads past
    // what two separate reads would.
    scratch.resize(kLocalHeaderSize + entry.name.size());
    TRY(read_archive(archive, entry.local_offset, scratch));
    const std::uint8_t* header = scratch.data();
    if (le32(header) != kLocalSignature) return std::unexpected(ZipError::corrupt("en-tête local introuvable"));
    const std::size_t name_length = le16(header + 26);
    // Taken from the local header because its extra field may differ in length from the central
    // one, and the data starts after the local one.
    const std::size_t extra_length = le16(header + 28);
    // Lengths are compared first: scratch was sized from the central name, so a longer local name
    // would make memcmp read past its end.
    if (name_length != entry.name.size() ||
        std::memcmp(header + kLocalHeaderSize, entry.name.data(), name_length) != 0) {
        return std::unexpected(ZipError::corrupt("nom différent entre l'en-tête local et le répertoire central"));
    }
    if (le16(header + 8) != entry.method) {
        return std::unexpected(
            ZipError::corrupt("méthode différente entre l'en-tête local et le répertoire central"));
    }
    const std::uint16_t flags = le16(header + 6);
    // The XOR keeps the bits that differ, and only the encryption bits must agree. Since
    // apply_entry_rules has refused encrypted entries, a local header that announces encryption
    // fails here.
    if ((flags ^ entry.flags) & kFlagsEncrypted) {
        return std::unexpected(
            ZipError::corrupt("drapeaux différents entre l'en-tête local et le répertoire central"));
    }
    // With a data descriptor, the CRC and sizes may be written after the data and left at zero in
    // the header, so the central values are used without this comparison.
    if (!(flags & kFlagDataDescriptor)) {
        const std::uint32_t compressed = le32(header + 18);
        const std::uint32_t unpacked = le32(header + 22);
        if (le32(header + 14) != entry.crc32 ||
            (compressed != kSaturated32 && compressed != entry.compressed_size) ||
            (unpacked != kSaturated32 && unpacked != entry.unpacked_size)) {
            return std::unexpected(ZipError::corrupt(
                "tailles ou CRC différents entre l'en-tête local et le répertoire central"));
        }
    }
    std::uint64_t data_offset = 0;
    std::uint64_t data_end = 0;
    // A header at 100 with a 5-byte name, no extra field and 50 compressed bytes puts the data at
    // 100 + 30 + 5 = 135 and its end at 185. The end may touch the directory but not enter it.
    if (__builtin_add_overflow(entry.local_offset, kLocalHeaderSize + name_length + extra_length, &data_offset) ||
        __builtin_add_overflow(data_offset, entry.compressed_size, &data_end) || data_end > directory_offset) {
        return std::unexpected(ZipError::corrupt("données d'une entrée hors de l'archive"));
    }
    return Located{data_offset, {entry.local_offset, data_end}};
}

using FolderSet = std::set<std::string, std::less<>>;

// The transparent comparator allows a lookup by view, so a string is built only for a new folder.
void add_folder(FolderSet& directories, std::string_view path) {
    if (!directories.contains(path)) directories.emplace(path);
}

// For "a/b/c" this adds "a" and "a/b", but not the path itself.
void add_parents(FolderSet& directories, std::string_view path) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        add_folder(directories, path.substr(0, slash));
    }
}

// Phase H: the entries must tile the archive from its first byte without
// overlapping; overlapping entries would let a small archive unpack to far
// more than its declared layout (a zip bomb without recursion).
Result<> check_layout(std::vector<Range>& ranges) {
    // Once sorted by start, comparing each range with the one before it is enough: if no
    // neighbours overlap, no two ranges do.
    std::ranges::sort(ranges, {}, &Range::start);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i == 0 && ranges[i].start != 0) {
            return fail(ErrorKind::archive_corrupt, "données inattendues avant la première entrée de l'archive");
        }
        // Two entries that share one local header have the same start and are caught here, because
        // a range covers at least its header.
        if (i > 0 && ranges[i].start < ranges[i - 1].end) {
            return fail(ErrorKind::archive_unsafe, "des entrées se recouvrent dans l'archive");
        }
    }
    return {};
}

}  // namespace

Result<ArchiveIndex> read_zip_index(ArchiveReader& archive) {
    const DirectoryLocation directory = TRY(to_core(locate_central_directory(archive)));
    const std::vector<RawEntry> raw = TRY(to_core(read_central_directory(archive, directory)));

    ArchiveIndex index;
    // The entries in accepted point into raw, which must stay alive and unchanged until the loop
    // below is done.
    const std::vector<AcceptedEntry> accepted = TRY(apply_entry_rules(raw, index.total_unpacked));
    TRY(register_entry_paths(accepted));

    FolderSet directories;
    std::vector<Range> ranges;
    ranges.reserve(accepted.size());
    // Shared by all the header reads to reuse its memory; each call overwrites it.
    std::vector<std::uint8_t> scratch;
    for (const AcceptedEntry& entry : accepted) {
        const Located located =
            TRY(to_core(check_local_header(archive, *entry.raw, directory.offset, scratch)));
        // Folder entries have local headers too, so their ranges take part in the layout check.
        ranges.push_back(located.range);
        add_parents(directories, entry.path);
        if (entry.is_folder) {
            add_folder(directories, entry.path);
            continue;
        }
        const RawEntry& source = *entry.raw;
        // Paths are copied, so the index does not depend on raw or accepted after the return. For
        // the mode, attributes 0x81ED0000 give 0x81ED, then 0x1ED, which is 0755 in octal.
        index.files.push_back(ArchiveFile{
            .path = entry.path,
            .unix_regular = entry.unix_regular,
            .mode = static_cast<std::uint16_t>((source.external_attributes >> 16) & 0x0FFF),
            .compressed_size = source.compressed_size,
            .unpacked_size = source.unpacked_size,
            .data_offset = located.data_offset,
            .crc32 = source.crc32,
            .method = source.method,
        });
    }
    // Must wait until every range is known, as entries may be listed in another order than their
    // data.
    TRY(check_layout(ranges));
    // The set is already sorted and free of duplicates, and a parent sorts before its children
    // because it is a prefix of their paths.
    index.directories.assign(directories.begin(), directories.end());
    return index;
}

// The reader lives only for this call, and the returned index keeps no reference to it.
Result<ArchiveIndex> read_zip_index(int fd) {
    FdArchiveReader reader(fd);
    return read_zip_index(reader);
}

}  // namespace korvendil::archive::zip
