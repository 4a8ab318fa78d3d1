// Unpacks every archive the index accepts into a fresh staging folder: any
// outcome must be a list or an error value, never a crash, and no file may
// ever hold more than its declared size. The staging folder is removed after
// each input, so a long run leaves nothing behind.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "archive/extract/extract.hpp"
#include "archive/zip/zip_index.hpp"
#include "fuzz_input.hpp"

namespace {

namespace fs = std::filesystem;
using korvendil::ErrorKind;
namespace extract = korvendil::archive::extract;
namespace zip = korvendil::archive::zip;

// Larger declared totals are only slower, not more interesting.
constexpr std::uint64_t kMaxExtractedTotal = 16u << 20;

// Every regular file below `staging` is one of the index's files and holds no
// more than its declared size.
void check_tree(const fs::path& staging, const zip::ArchiveIndex& index) {
    std::map<std::string, std::uint64_t> declared;
    for (const zip::ArchiveFile& file : index.files) declared[file.path] = file.unpacked_size;
    std::error_code error;
    for (fs::recursive_directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || error) continue;
        const auto found = declared.find(it->path().lexically_relative(staging).string());
        const std::uintmax_t size = fs::file_size(it->path(), error);
        if (found == declared.end() || error || size > found->second) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("extract-fuzz", MFD_CLOEXEC);
    if (fd < 0 || !write_input(fd, data, size)) return 0;
    const auto index = zip::read_zip_index(fd);
    if (!index || index->total_unpacked > kMaxExtractedTotal) return 0;

    char staging_name[] = "/dev/shm/kv-extract-fuzz-XXXXXX";
    if (::mkdtemp(staging_name) == nullptr) return 0;
    const fs::path staging = staging_name;

    korvendil::fsutil::TaskControl control{korvendil::fsutil::kTaskRun};
    extract::ExtractProgress progress{.last_report = {}, .bytes_total = index->total_unpacked, .control = control};
    const auto result = extract::extract_archive(fd, *index, staging, progress);
    if (result) {
        // Nothing cancels here, so a success is the whole list, in index order.
        if (!*result || (*result)->size() != index->files.size()) __builtin_trap();
        for (std::size_t i = 0; i < index->files.size(); ++i) {
            const extract::ExtractedFile& file = (**result)[i];
            if (file.path != index->files[i].path || file.size != index->files[i].unpacked_size) __builtin_trap();
        }
    } else {
        const ErrorKind kind = result.error().kind;
        if (kind != ErrorKind::archive_corrupt && kind != ErrorKind::archive_unsafe && kind != ErrorKind::io &&
            kind != ErrorKind::disk_space) {
            __builtin_trap();
        }
    }
    check_tree(staging, *index);

    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return 0;
}
