// Indexing built archives in tests: the bytes go to an anonymous file that is
// read through the same descriptor path as a real archive.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "archive/zip/zip_index.hpp"
#include "testing/zip_builder.hpp"

namespace korvendil::archive::zip {

// An anonymous file holding `bytes`, closed at the end of the scope.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("archive", MFD_CLOEXEC)) {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

inline Result<ArchiveIndex> index_bytes(std::string_view bytes) {
    MemoryFile file(bytes);
    return read_zip_index(file.fd());
}

inline Result<ArchiveIndex> index_spec(const test::ZipSpec& spec) { return index_bytes(test::build_zip(spec)); }

inline test::ZipSpec spec_of(std::vector<test::ZipEntrySpec> entries) {
    test::ZipSpec spec;
    spec.entries = std::move(entries);
    return spec;
}

// The refusal of an archive, as "code : message" so a failure shows both.
inline std::string refusal(const Result<ArchiveIndex>& result) {
    if (result) return "accepted";
    return std::string(errors::error_kind_code(result.error().kind)) + " : " + result.error().message;
}

inline std::string corrupt(std::string_view message) { return "archive_corrupt : " + std::string(message); }
inline std::string unsafe(std::string_view message) { return "archive_unsafe : " + std::string(message); }

}  // namespace korvendil::archive::zip
