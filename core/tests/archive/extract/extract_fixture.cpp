/*
 * Sets up the folders and runs the extraction for the tests, and makes their repeatable input
 * data. extract_zip writes and indexes an archive and then hands over to extract, which opens the
 * file again by its path. Tests with a hand-made index write the archive file themselves and call
 * extract directly.
 */
#include "archive/extract/extract_fixture.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <random>

namespace korvendil::archive::extract::testing {

ExtractFixture::ExtractFixture() {
    std::filesystem::create_directory(staging);
    std::filesystem::create_directory(outside);
}

ExtractResult ExtractFixture::extract_zip(const std::string& archive_bytes) {
    korvendil::test::write_file(archive, archive_bytes);
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    auto index = zip::read_zip_index(fd);
    ::close(fd);
    // An archive refused while indexing comes back as the same kind of result as a failed
    // extraction.
    if (!index) return std::unexpected(index.error());
    return extract(*index);
}

ExtractResult ExtractFixture::extract(const zip::ArchiveIndex& index) {
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    // last_report starts at the current fixture clock, so the first report is due only once the
    // readings have moved on by the interval.
    ExtractProgress progress{.last_report = clock,
                             .bytes_total = index.total_unpacked,
                             .control = control,
                             .report = [this](std::uint64_t done, std::uint64_t) {
                                 // Recorded before the callback runs, so a report is kept even
                                 // when on_report throws.
                                 reports.push_back(done);
                                 if (on_report) on_report(done);
                             },
                             .now = [this] { return clock += tick; }};
    ExtractResult result = extract_archive(fd, index, staging, progress, tuning);
    ::close(fd);
    return result;
}

fsutil::Sha256Digest sha256_of(std::string_view data) {
    fsutil::Sha256Digest digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string error_message(const ExtractResult& result) {
    return result ? std::string("(no error)") : result.error().message;
}

std::string sample_text(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"forêt ", "dragon ", "pixel ", "noyau ", "voyage\n", "ruine ", "âme "};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) text += kWords[random() % std::size(kWords)];
    // Cuts at a byte count, which may fall inside a two-byte letter, so the text need not be valid
    // UTF-8.
    text.resize(size);
    return text;
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // Keeps the low byte of each 32-bit draw; the fixed seed gives the same bytes on every run.
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

}  // namespace korvendil::archive::extract::testing
