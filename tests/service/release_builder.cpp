/*
 * Builds a release in memory, each step needing the one before: pack the archive, hash it, write
 * the manifest with its hash and sizes, then sign that exact text. The constructors load the
 * program and make the key pair that sign and keyring share, so a release from build verifies
 * against the same builder's keyring.
 */
#include "service/release_builder.hpp"

#include <openssl/sha.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "manifest/base64.hpp"
#include "manifest/release_signing_prefix.hpp"
#include "testing/zip_builder.hpp"

namespace korvendil::test_service {

namespace {

// Octal Unix modes: a regular file with rwxr-xr-x here, and with rw-r--r-- below.
constexpr std::uint32_t kProgramMode = 0100755;
constexpr std::uint32_t kFileMode = 0100644;

// A file that cannot be opened reads as empty, which the constructors treat as fatal.
std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
    return hex;
}

testing::ZipEntrySpec entry(const std::string& path, std::string data, bool deflate, std::uint32_t mode) {
    // ZIP method 8 is deflate, 0 is stored.
    auto spec = testing::zip_file(path, std::move(data), deflate ? 8 : 0);
    // ZIP keeps the Unix mode in the upper 16 bits of this field: 0100755 is 0x81ED, giving
    // 0x81ED0000.
    spec.external_attributes = mode << 16;
    return spec;
}

}  // namespace

std::string test_release_id(std::uint64_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    std::string id = "01KVTEST";
    std::string tail(18, '0');
    // Fills the base-32 digits from the right. For n = 33 the last digit is 1 and n becomes 1, so
    // the tail ends in "11" after sixteen zeros. A 64-bit n needs 13 digits at most, so it always
    // fits.
    for (std::size_t i = 18; i-- > 0; n /= 32) tail[i] = kDigits[n % 32];
    return id + tail;
}

ReleaseBuilder::ReleaseBuilder(const std::filesystem::path& test_game, std::string key_id)
    : key_id_(std::move(key_id)), program_(read_whole(test_game)) {
    // sodium_init must come before the key is made. It returns 1 when already initialised, so only
    // a negative result is a failure.
    if (sodium_init() < 0 || program_.empty()) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
}

ReleaseBuilder::ReleaseBuilder(const std::filesystem::path& test_game, std::string key_id,
                               const std::array<unsigned char, 32>& seed)
    : key_id_(std::move(key_id)), program_(read_whole(test_game)) {
    if (sodium_init() < 0 || program_.empty()) std::abort();
    // The same seed gives the same key pair, so signatures stay verifiable from one run to the
    // next.
    crypto_sign_seed_keypair(public_key_.data(), secret_key_.data(), seed.data());
}

// Wipes the secret key before its memory is released.
ReleaseBuilder::~ReleaseBuilder() { sodium_memzero(secret_key_.data(), secret_key_.size()); }

std::string ReleaseBuilder::sign(const std::string& manifest) const {
    // A verifier must put the same prefix before the manifest, or the signature will not match.
    const std::string message = std::string(manifest::RELEASE_SIGNING_PREFIX) + manifest;
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_key_.data());
    return manifest::encode_base64(signature);
}

manifest::Keyring ReleaseBuilder::keyring() const {
    return manifest::Keyring{{manifest::TrustedKey{key_id_, public_key_}}, {}};
}

BuiltRelease ReleaseBuilder::build(const ReleaseSpec& spec) const {
    testing::ZipSpec zip;
    std::uint64_t unpacked = 0;
    auto add = [&](const std::string& path, std::string data, bool deflate, std::uint32_t mode) {
        // The size is added before the data are moved into the entry.
        unpacked += data.size();
        zip.entries.push_back(entry(path, std::move(data), deflate, mode));
        // Good only until the next add, which may move the entries as the list grows.
        return &zip.entries.back();
    };
    add(spec.executable, spec.program_bytes.value_or(program_), true, kProgramMode);
    const auto slash = spec.executable.rfind('/');
    // Keeps the trailing slash: "bin/lanterne" gives "bin/", and a program at the root gives an
    // empty folder.
    const std::string folder = slash == std::string::npos ? "" : spec.executable.substr(0, slash + 1);
    add(folder + "behaviour.txt", spec.behaviour, false, kFileMode);
    for (const auto& file : spec.extra_files) {
        auto* added = add(file.path, file.data, file.deflate, kFileMode);
        // Flipping fixed bits of the true CRC guarantees a different value.
        if (file.wrong_crc) added->crc = testing::zip_crc32(file.data) ^ 0x5a5a5a5au;
    }

    BuiltRelease out;
    out.game_id = spec.game_id;
    out.release_id = spec.release_id;
    out.version = spec.version;
    out.revision = spec.revision;
    out.archive = testing::build_zip(zip);
    out.sha256 = sha256_hex(out.archive);
    out.unpacked_size = unpacked;
    // At least 2: the program and its behaviour file come before any extra files.
    out.file_count = zip.entries.size();
    out.key_id = key_id_;

    std::string min_version;
    // The fragment brings its own leading comma, so the manifest stays valid JSON with or without
    // it.
    if (spec.min_launcher_version) min_version = fmt::format(R"(,"min_launcher_version":"{}")", *spec.min_launcher_version);
    // Values are inserted unescaped, so they must contain no quote or backslash. The manifest_
    // overrides change this text alone; the fields of out keep the archive's real figures.
    out.manifest = fmt::format(
        R"({{"schema":1,"release_id":"{}","game_id":"{}","platform":"{}","version":"{}","revision":{},)"
        R"("executable":"{}","unpacked_size":{},"file_count":{},"created_at":"2026-12-01T10:00:00Z",)"
        R"("key_id":"{}","archive":{{"filename":"{}-{}.zip","size":{},"sha256":"{}"}}{}}})",
        spec.release_id, spec.game_id, spec.platform, spec.version, spec.revision,
        spec.manifest_executable.value_or(spec.executable),
        spec.manifest_unpacked_size.value_or(unpacked), spec.manifest_file_count.value_or(out.file_count), key_id_,
        spec.game_id, spec.version, spec.manifest_archive_size.value_or(out.archive.size()),
        spec.manifest_sha256.value_or(out.sha256), min_version);
    // Comes last, since changing even one byte of the manifest afterwards would invalidate the
    // signature.
    out.signature = sign(out.manifest);
    return out;
}

}  // namespace korvendil::test_service
