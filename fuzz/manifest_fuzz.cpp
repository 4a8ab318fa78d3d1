// Reads arbitrary bytes as a release manifest; whatever is accepted must hold
// every field rule, since the install pipeline trusts the record it gets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ids/validators.hpp"
#include "manifest/manifest.hpp"
#include "platform/linux/platforms.hpp"

namespace {

// 2^53 is 9007199254740992; the comparisons below are strict, so the largest number let through is
// one less, and a double holds each integer up to there exactly.
constexpr std::uint64_t kIntegerLimit = std::uint64_t{1} << 53;

// Unlike assert, this still stops the run when NDEBUG is defined.
void check(bool condition) {
    if (!condition) std::abort();
}

// An empty text passes, so the caller must check the length as well.
bool is_lower_hex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ids = korvendil::ids;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto manifest = korvendil::manifest::parse_manifest(bytes);
    if (!manifest) {
        // Any refusal, even of empty input, must carry this one kind and a message that goes on to
        // name a field: the prefix stops just after the opening quote mark.
        check(manifest.error().kind == korvendil::ErrorKind::manifest_invalid);
        check(manifest.error().message.starts_with("manifeste invalide : champ « "));
        return 0;
    }
    check(manifest->release_id.size() == 26);
    check(ids::is_valid_id(manifest->game_id));
    check(ids::is_known_platform(manifest->platform));
    check(ids::is_valid_version(manifest->version));
    // Revision 0 is refused here, whereas the sizes and the file count below may be 0.
    check(manifest->revision != 0 && manifest->revision < kIntegerLimit);
    check(korvendil::platform::linux_::check_executable_name(manifest->platform, manifest->executable));
    check(manifest->unpacked_size < kIntegerLimit && manifest->file_count < kIntegerLimit);
    check(ids::is_valid_utc_timestamp(manifest->created_at));
    check(korvendil::manifest::is_valid_key_id(manifest->key_id));
    check(ids::is_valid_archive_filename(manifest->archive.filename));
    check(manifest->archive.size < kIntegerLimit);
    check(manifest->archive.sha256.size() == 64 && is_lower_hex(manifest->archive.sha256));
    // An absent minimum version passes; the version rule applies only to one that is present.
    check(!manifest->min_launcher_version || ids::is_valid_version(*manifest->min_launcher_version));
    return 0;
}
