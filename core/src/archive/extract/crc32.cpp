#include "archive/extract/crc32.hpp"

#include <isa-l/crc.h>

namespace korvendil::archive::extract {

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data) {
    if (data.empty()) return crc;
    // The gzip CRC is the ZIP one; ISA-L folds it with carry-less multiplies
    // where the processor has them, far faster than any table.
    return crc32_gzip_refl(crc, data.data(), data.size());
}

}  // namespace korvendil::archive::extract
