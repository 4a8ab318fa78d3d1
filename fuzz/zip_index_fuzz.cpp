// Indexes arbitrary bytes as an archive file: every refusal must be an error
// value, never a crash, an overflow or an unbounded allocation.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "archive/zip/zip_index.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("zip-index-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::ftruncate(fd, 0) != 0) return 0;
    for (std::size_t at = 0; at < size;) {
        const ssize_t n = ::pwrite(fd, data + at, size - at, static_cast<off_t>(at));
        if (n <= 0) return 0;
        at += static_cast<std::size_t>(n);
    }
    const auto index = korvendil::archive::zip::read_zip_index(fd);
    if (index) {
        // An accepted index is internally consistent.
        std::uint64_t total = 0;
        for (const auto& file : index->files) {
            total += file.unpacked_size;
            if (file.data_offset + file.compressed_size > size) __builtin_trap();
        }
        if (total != index->total_unpacked) __builtin_trap();
    }
    return 0;
}
