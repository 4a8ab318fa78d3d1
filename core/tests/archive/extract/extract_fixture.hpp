// What the extraction tests share: an archive file and a staging folder in a
// fresh temporary folder, a hand-set clock and the extraction call.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/extract/extract.hpp"
#include "archive/zip/zip_index.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::archive::extract::testing {

using extract::ExtractResult;

struct ExtractFixture {
    korvendil::test::TempDir dir;
    std::filesystem::path archive = dir / "release.zip";
    std::filesystem::path staging = dir / "staging";
    std::filesystem::path outside = dir / "outside";  // where nothing may ever land
    std::atomic<std::uint8_t> control{0};
    // Each reading of the clock moves it on by `tick`: with 250 ms, every piece reports.
    std::chrono::milliseconds tick{250};
    ExtractProgress::Instant clock{};
    std::vector<std::uint64_t> reports;  // bytes_done of each report
    std::function<void(std::uint64_t bytes_done)> on_report;
    ExtractTuning tuning;  // the decoder and the workers

    ExtractFixture();

    // Writes the archive bytes, indexes them with read_zip_index and extracts.
    ExtractResult extract_zip(const std::string& archive_bytes);
    // Extracts the archive file already in place, as `index` describes it.
    ExtractResult extract(const zip::ArchiveIndex& index);
};

// The ways of unpacking that must agree on every archive: zlib on one
// thread (the reference), ISA-L on one thread, and ISA-L on three workers
// however small the archive.
struct NamedTuning {
    const char* name;
    ExtractTuning tuning;
};
inline constexpr NamedTuning kEveryTuning[] = {
    {"zlib, one thread", {.inflater = Inflater::zlib, .workers = 1}},
    {"ISA-L, one thread", {.inflater = Inflater::isal, .workers = 1}},
    {"ISA-L, three workers", {.inflater = Inflater::isal, .workers = 3, .parallel_from = 0}},
};

// SHA-256 of a text, for comparison with ExtractedFile::sha256.
fsutil::Sha256Digest sha256_of(std::string_view data);

// The message of an error result, or a note that there was none.
std::string error_message(const ExtractResult& result);

// Text of `size` bytes that deflates well, the same for the same seed.
std::string sample_text(std::size_t size, unsigned seed = 1);
// Bytes that do not deflate.
std::string random_bytes(std::size_t size, unsigned seed = 1);

}  // namespace korvendil::archive::extract::testing
