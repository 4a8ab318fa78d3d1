// What kind of program a file is, told from its first bytes, and whether that
// kind fits a package platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "errors/result.hpp"

namespace korvendil::platform::linux_ {

enum class ExecutableKind : std::uint8_t { pe, elf64, macho, other };

inline constexpr std::uint16_t kElfTypeExecutable = 2;
inline constexpr std::uint16_t kElfTypeShared = 3;  // also position-independent executables
inline constexpr std::uint16_t kElfMachineX86_64 = 62;
inline constexpr std::uint16_t kElfMachineAarch64 = 183;

struct ExecutableHeader {
    ExecutableKind kind = ExecutableKind::other;
    std::uint16_t elf_type = 0;     // elf64 only
    std::uint16_t elf_machine = 0;  // elf64 only

    friend bool operator==(const ExecutableHeader&, const ExecutableHeader&) = default;
};

// How many leading bytes the classification reads.
inline constexpr std::size_t kHeaderBytes = 512;

// Reads at most the file's first 512 bytes and classifies them: "MZ" is pe;
// the ELF magic with class 64-bit and little-endian data (and at least 20
// bytes) is elf64; a 64-bit or universal Mach-O magic in either byte order is
// macho; the rest (scripts, 32-bit or big-endian ELF, short files) is other.
// The file is opened without blocking and must be a regular file by its
// descriptor (a folder gives IsADirectory, anything else InvalidInput), so
// that a FIFO put in its place after the caller's own check cannot hold the
// open. An open or read failure is returned as the I/O error.
IoResult<ExecutableHeader> read_executable_header(const std::filesystem::path& path);

// Nothing when the header fits the package platform, else the fixed French
// message explaining the refusal.
std::optional<std::string_view> classify_executable(std::string_view platform_id, const ExecutableHeader& header);

}  // namespace korvendil::platform::linux_
