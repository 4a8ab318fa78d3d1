/*
 * Checks crc32_update against a published check value and against zlib, both over whole buffers
 * and when a second call continues from the result of the first.
 */
#include "archive/extract/crc32.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace korvendil::archive::extract {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Crc32, GivesTheCheckValueOfTheZipCrc) {
    EXPECT_EQ(crc32_update(0, bytes_of("123456789")), 0xCBF43926u);
    // An empty input must leave the running value as it was.
    EXPECT_EQ(crc32_update(0, {}), 0u);
}

// Every length and alignment around the eight-byte steps, whole and in two
// pieces, against zlib's CRC.
TEST(Crc32, MatchesZlibForEveryLengthAlignmentAndSplit) {
    std::mt19937 random(42);
    // The 16 spare bytes keep the longest piece inside the buffer at every offset: 7 + 4096 is
    // below 4112.
    std::vector<std::uint8_t> data(4096 + 16);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 1000u, 4096u}) {
            const std::span<const std::uint8_t> piece(data.data() + offset, length);
            const auto expected = static_cast<std::uint32_t>(::crc32(0, piece.data(), static_cast<uInt>(length)));
            EXPECT_EQ(crc32_update(0, piece), expected) << offset << " " << length;
            // The splits 0 and length make one of the two pieces empty, and length / 3 puts the
            // second one at varied alignments, such as byte 333 of 1000.
            for (std::size_t split : {std::size_t{0}, length / 3, length}) {
                const std::uint32_t first = crc32_update(0, piece.first(split));
                EXPECT_EQ(crc32_update(first, piece.subspan(split)), expected) << offset << " " << length << " " << split;
            }
        }
    }
}

}  // namespace
}  // namespace korvendil::archive::extract
