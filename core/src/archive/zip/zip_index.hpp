// The validated index of a release archive: what the install pipeline compares
// with the manifest and all that the extractor uses. `read_zip_index` reads
// the end records and the central directory, cross-checks every local header
// and applies the launcher's safety rules; no archive byte is interpreted
// anywhere else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/zip/archive_reader.hpp"
#include "errors/result.hpp"

namespace korvendil::archive::zip {

inline constexpr std::uint64_t kSmallestArchive = 22;
inline constexpr std::uint64_t kEndRecordSearch = 22 + 65535;
inline constexpr std::uint64_t kMaxEntries = 20000;
inline constexpr std::uint64_t kMaxDirectorySize = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxTotalUnpacked = 32ull * 1024 * 1024 * 1024;
inline constexpr std::size_t kDisplayNameChars = 80;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

// One file to unpack.
struct ArchiveFile {
    std::string path;           // normalised entry path: '/' separators, no trailing '/'
    bool unix_regular = false;  // made on Unix (host 3) with a regular-file mode
    std::uint16_t mode = 0;     // the 12 permission bits: bits 16-27 of the external attributes
    std::uint64_t compressed_size = 0;
    std::uint64_t unpacked_size = 0;
    std::uint64_t data_offset = 0;  // absolute, after the local header, its name and extra field
    std::uint32_t crc32 = 0;        // as declared
    std::uint16_t method = 0;       // kMethodStored or kMethodDeflated

    friend bool operator==(const ArchiveFile&, const ArchiveFile&) = default;
};

struct ArchiveIndex {
    // Every folder entry and every parent of every entry, once each, in byte
    // order: a folder always comes before everything inside it.
    std::vector<std::string> directories;
    std::vector<ArchiveFile> files;  // in central-directory order
    std::uint64_t total_unpacked = 0;  // sum of the files' declared unpacked sizes
};

// Indexes the archive; fails with archive_corrupt (damaged or inconsistent),
// archive_unsafe (well formed but refused), or an I/O error "lecture de
// l'archive". Reads by position only; nothing is written.
Result<ArchiveIndex> read_zip_index(ArchiveReader& archive);

// The same for an open, readable archive file descriptor (owned by the caller).
Result<ArchiveIndex> read_zip_index(int fd);

}  // namespace korvendil::archive::zip
