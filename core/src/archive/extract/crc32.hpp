// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320, initial value
// and final XOR 0xFFFFFFFF), through ISA-L's folding routine: every byte of an
// archive passes through it once, so it must keep up with the inflater.
#pragma once

#include <cstdint>
#include <span>

namespace korvendil::archive::extract {

// The CRC of the bytes seen so far followed by `data`; start with 0.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data);

}  // namespace korvendil::archive::extract
