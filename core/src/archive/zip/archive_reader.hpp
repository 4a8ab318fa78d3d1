// Positional reads of an open archive file. The index and the extractor read
// an archive only through this seam, so a test can inject read failures and
// no code path ever loads a whole archive (up to 32 GiB) into memory.
#pragma once

#include <cstdint>
#include <span>

#include "errors/result.hpp"

namespace korvendil::archive::zip {

class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;

    // The archive's length in bytes.
    virtual IoResult<std::uint64_t> length() = 0;

    // Fills all of `out` from the absolute position `offset`, looping on short
    // reads. A file that ends first fails with the kind UnexpectedEof.
    virtual IoResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Reads an open file descriptor with pread (retried when interrupted); the
// descriptor stays owned by the caller and its file position is not used.
class FdArchiveReader final : public ArchiveReader {
public:
    explicit FdArchiveReader(int fd) : fd_(fd) {}

    IoResult<std::uint64_t> length() override;
    IoResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    int fd_;
};

}  // namespace korvendil::archive::zip
