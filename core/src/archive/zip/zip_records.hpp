// The record layouts of the ZIP format and the steps of the index that read
// them, phase by phase. Used by read_zip_index.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "archive/zip/archive_reader.hpp"
#include "archive/zip/zip_error.hpp"
#include "errors/result.hpp"

namespace korvendil::archive::zip {

template <typename T = void>
using ZipResult = std::expected<T, ZipError>;

inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kLocalSignature = 0x04034b50;

inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kLocalHeaderSize = 30;

inline constexpr std::uint16_t kFlagsEncrypted = 0x2041;  // encrypted, strong encryption, encrypted directory
inline constexpr std::uint16_t kFlagPatch = 0x0020;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;
inline constexpr std::uint8_t kHostUnix = 3;

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline std::uint64_t le64(const std::uint8_t* p) { return le32(p) | std::uint64_t{le32(p + 4)} << 32; }

// An exact read at a position; end of file is Corrupt "archive tronquée".
ZipResult<> read_archive(ArchiveReader& archive, std::uint64_t offset, std::span<std::uint8_t> out);

// Where the central directory lies, as the end records give it.
struct DirectoryLocation {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

// Phases A to C: finds the end record (and the ZIP64 one), checks that the
// archive is one volume within the entry and directory limits, and that the
// directory ends right before the end records.
ZipResult<DirectoryLocation> locate_central_directory(ArchiveReader& archive);

// One central directory header, its saturated fields completed by ZIP64.
struct RawEntry {
    std::string name;  // raw bytes
    std::uint8_t host = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t unpacked_size = 0;
    std::uint32_t external_attributes = 0;
    std::uint64_t local_offset = 0;
};

// Phase D: reads the whole directory in one read and decodes every header.
ZipResult<std::vector<RawEntry>> read_central_directory(ArchiveReader& archive,
                                                        const DirectoryLocation& directory);

// An entry that passed the entry rules, known by its normalised path.
struct AcceptedEntry {
    const RawEntry* raw = nullptr;
    std::string path;
    bool is_folder = false;
    bool unix_regular = false;
};

// Phase E: the entry rules, in directory order; adds the files' sizes to `total`.
Result<std::vector<AcceptedEntry>> apply_entry_rules(const std::vector<RawEntry>& entries,
                                                     std::uint64_t& total);

// Phase F: every accepted path in the case-insensitive registry.
Result<> register_entry_paths(const std::vector<AcceptedEntry>& entries);

}  // namespace korvendil::archive::zip
