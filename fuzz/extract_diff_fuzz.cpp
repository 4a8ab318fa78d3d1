// The fast extraction against the reference one on the same data: ISA-L on a
// pool of workers and zlib on one thread must give the same list, the same
// bytes on disk and the same error, whatever the stream and the sizes
// declared for it (files after a failing one aside). Input: one flag byte (bit 0-1: the compressed size is
// exact, one byte short, or one byte past the end of the file; bit 2: the
// CRC is wrong), three bytes of declared unpacked size (little-endian), then
// the raw DEFLATE data. The index lists that stream three times, declared one
// byte short, exact and one byte long, so the lowest failing entry decides.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "archive/extract/extract.hpp"
#include "archive/zip/zip_index.hpp"
#include "fuzz_input.hpp"

namespace {

namespace fs = std::filesystem;
namespace extract = korvendil::archive::extract;
namespace zip = korvendil::archive::zip;

constexpr std::uint64_t kMaxDeclared = 4u << 20;

// The CRC of what zlib inflates from the stream, up to `limit` bytes, so that
// inputs can reach the end of a whole, correct file.
std::uint32_t inflated_crc(const std::uint8_t* data, std::size_t size, std::uint64_t limit) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    z.next_in = const_cast<std::uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::uint32_t crc = 0;
    std::uint64_t total = 0;
    std::uint8_t out[65536];
    for (int status = Z_OK; status == Z_OK && total < limit;) {
        z.next_out = out;
        z.avail_out = sizeof out;
        status = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof out - z.avail_out;
        if (produced == 0) break;
        crc = static_cast<std::uint32_t>(::crc32(crc, out, static_cast<uInt>(produced)));
        total += produced;
    }
    inflateEnd(&z);
    return crc;
}

struct Outcome {
    extract::ExtractResult result;
    std::vector<std::string> files;  // every file's bytes, in index order
};

Outcome run(int fd, const zip::ArchiveIndex& index, const extract::ExtractTuning& tuning) {
    char name[] = "/dev/shm/kv-extract-diff-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    const fs::path staging = name;
    korvendil::fsutil::TaskControl control{korvendil::fsutil::kTaskRun};
    extract::ExtractProgress progress{.last_report = {}, .bytes_total = index.total_unpacked, .control = control};
    Outcome outcome{extract::extract_archive(fd, index, staging, progress, tuning), {}};
    for (const zip::ArchiveFile& file : index.files) {
        std::ifstream in(staging / file.path, std::ios::binary);
        outcome.files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return outcome;
}

// The same result, and the same bytes in every file up to the one that
// failed: files after it may have been begun by the pool before it failed.
bool same(const Outcome& a, const Outcome& b, const zip::ArchiveIndex& index) {
    if (a.result.has_value() != b.result.has_value()) return false;
    std::size_t compared = index.files.size();
    if (!a.result) {
        if (a.result.error().kind != b.result.error().kind || a.result.error().message != b.result.error().message) {
            return false;
        }
        compared = 0;
        while (compared < index.files.size() &&
               a.result.error().message.find("« " + index.files[compared].path + " »") == std::string::npos) {
            ++compared;
        }
        if (compared == index.files.size()) compared = 0;  // an error of no entry: nothing to compare
        else ++compared;
    } else if (*a.result != *b.result) {
        return false;
    }
    for (std::size_t i = 0; i < compared; ++i) {
        if (a.files[i] != b.files[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const int fd = ::memfd_create("extract-diff-fuzz", MFD_CLOEXEC);
    const std::uint8_t flags = data[0];
    const std::uint64_t declared = data[1] | (data[2] << 8) | (static_cast<std::uint64_t>(data[3]) << 16);
    if (declared > kMaxDeclared || fd < 0 || !write_input(fd, data + 4, size - 4)) return 0;
    const std::uint64_t stream = size - 4;
    std::uint64_t compressed = stream;
    if ((flags & 3) == 1 && compressed > 0) compressed -= 1;
    if ((flags & 3) == 2) compressed += 1;
    std::uint32_t crc = inflated_crc(data + 4, static_cast<std::size_t>(stream), declared + 1);
    if (flags & 4) crc ^= 1;

    zip::ArchiveIndex index;
    const char* const names[] = {"court.bin", "exact.bin", "long.bin"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint64_t unpacked = declared + i >= 1 ? declared + i - 1 : 0;
        index.files.push_back({.path = names[i], .compressed_size = compressed,
                               .unpacked_size = unpacked, .data_offset = 0, .crc32 = crc,
                               .method = zip::kMethodDeflated});
        index.total_unpacked += unpacked;
    }
    const Outcome reference = run(fd, index, {.inflater = extract::Inflater::zlib, .workers = 1});
    const Outcome fast = run(fd, index, {.inflater = extract::Inflater::isal, .workers = 3, .parallel_from = 0});
    if (!same(reference, fast, index)) {
        const auto describe = [](const Outcome& o) {
            return o.result ? std::string(*o.result ? "list" : "stopped") : o.result.error().message;
        };
        std::fprintf(stderr, "zlib: %s\nISA-L: %s\n", describe(reference).c_str(), describe(fast).c_str());
        __builtin_trap();
    }
    return 0;
}
