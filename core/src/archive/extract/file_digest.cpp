/*
 * Feeds each block of data to both checksums, so one pass serves both.
 */
#include "archive/extract/file_digest.hpp"

#include "archive/extract/crc32.hpp"

namespace korvendil::archive::extract {

void FileDigest::update(std::span<const std::uint8_t> data) {
    crc_ = crc32_update(crc_, data);
    sha_.update(data);
}

}  // namespace korvendil::archive::extract
