// First bytes of the kinds of program a game folder may hold, for the tests.
#pragma once

#include <cstdint>
#include <string>

namespace korvendil::platform::linux_::testing {

// An ELF header: class 2 is 64-bit, data 1 little-endian; the type and
// machine fields are written in the header's own byte order.
inline std::string elf_bytes(std::uint16_t type, std::uint16_t machine, unsigned char elf_class = 2,
                             unsigned char data = 1, std::size_t size = 64) {
    std::string bytes(size, '\0');
    bytes.replace(0, 4, "\x7F" "ELF");
    bytes[4] = static_cast<char>(elf_class);
    bytes[5] = static_cast<char>(data);
    bytes[6] = 1;  // version
    auto put16 = [&](std::size_t at, std::uint16_t value) {
        if (at + 1 >= bytes.size()) return;
        const char low = static_cast<char>(value & 0xFF);
        const char high = static_cast<char>(value >> 8);
        bytes[at] = data == 1 ? low : high;
        bytes[at + 1] = data == 1 ? high : low;
    };
    put16(16, type);
    put16(18, machine);
    return bytes;
}

inline std::string linux_x64_program() { return elf_bytes(2, 62, 2, 1, 4096); }
inline std::string pe_program() { return std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(120, '\0'); }

}  // namespace korvendil::platform::linux_::testing
