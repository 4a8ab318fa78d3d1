/*
 * Checks the text form of installation keys and the path their random bytes take: the getrandom
 * function first, then a device file when that function is unavailable, then an error. Both
 * sources are passed in as arguments, so the tests can replace either one and predict the key
 * exactly. Two tests use real system randomness and can therefore check only form and
 * distinctness.
 */
#include "community/installation_key.hpp"

#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace korvendil::community {
namespace {

// The span views the caller's characters without copying them, so the text must stay alive while
// it is used.
std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

// A getrandom that gives `pattern` bytes, at most `piece` per call, after
// answering EINTR once.
ids::GetRandomFn interrupted_then_short(std::byte pattern, std::size_t piece) {
    // The flag is on the heap because the lambda's own copies are const, and so that copies of the
    // function share one interruption.
    auto interrupted = std::make_shared<bool>(false);
    return [=](void* buffer, std::size_t size) -> ssize_t {
        if (!*interrupted) {
            *interrupted = true;
            errno = EINTR;
            return -1;
        }
        std::size_t n = std::min(size, piece);
        std::memset(buffer, std::to_integer<int>(pattern), n);
        return static_cast<ssize_t>(n);
    };
}

// ENOSYS is the answer of a kernel without the call, which sends key generation to the device.
ssize_t no_getrandom(void*, std::size_t) {
    errno = ENOSYS;
    return -1;
}

TEST(InstallationKey, Base64UrlWithoutPadding) {
    EXPECT_EQ(encode_base64url(bytes_of("")), "");
    EXPECT_EQ(encode_base64url(bytes_of("f")), "Zg");
    EXPECT_EQ(encode_base64url(bytes_of("fo")), "Zm8");
    EXPECT_EQ(encode_base64url(bytes_of("foo")), "Zm9v");
    // The bits regroup as 62, 63, 62, 63, the two values whose characters differ from ordinary
    // base64.
    EXPECT_EQ(encode_base64url(bytes_of("\xfb\xff\xbf")), "-_-_");
    std::string zeros(32, '\0');
    // 32 bytes are 256 bits, which need 43 characters of 6 bits.
    EXPECT_EQ(encode_base64url(bytes_of(zeros)), std::string(43, 'A'));
}

TEST(InstallationKey, SystemKeysAreDistinctAndWellFormed) {
    std::set<std::string> keys;
    for (int i = 0; i < 64; ++i) {
        auto key = generate_installation_key();
        ASSERT_TRUE(key.has_value()) << key.error().message;
        EXPECT_TRUE(store::is_installation_key(*key)) << *key;
        keys.insert(*key);
    }
    EXPECT_EQ(keys.size(), 64u);
}

TEST(InstallationKey, RetriesInterruptedAndShortReads) {
    // With 5 bytes per call, 32 bytes take seven calls. The absent device proves that EINTR causes
    // a retry, not a fallback. The 256 one-bits fill 42 characters, and the last four, padded to
    // 111100, give 60, which is "8".
    auto key = generate_installation_key({interrupted_then_short(std::byte{0xff}, 5), "/nonexistent"});

    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, std::string(42, '_') + "8");
}

TEST(InstallationKey, FallsBackToTheRandomDevice) {
    test::TempDir dir;
    test::write_file(dir / "device", std::string(40, '\0'));

    auto from_device = generate_installation_key({no_getrandom, dir / "device"});
    auto real_device = generate_installation_key({no_getrandom, "/dev/urandom"});

    ASSERT_TRUE(from_device.has_value());
    EXPECT_EQ(*from_device, std::string(43, 'A'));
    ASSERT_TRUE(real_device.has_value());
    EXPECT_TRUE(store::is_installation_key(*real_device));
}

TEST(InstallationKey, NoKeyWhenNoSourceGivesItsBytes) {
    test::TempDir dir;
    test::write_file(dir / "short", std::string(31, 'x'));

    // A 31-byte file is one byte short of a key, and a directory gives no bytes to read; both must
    // fail like a missing device, without a partial key.
    for (const auto& device : {dir / "missing", dir / "short", dir.path()}) {
        auto key = generate_installation_key({no_getrandom, device});
        ASSERT_FALSE(key.has_value()) << device;
        EXPECT_EQ(key.error(), (CoreError{"création de la clé d'installation : aléa du système indisponible",
                                          ErrorKind::io}));
    }
}

}  // namespace
}  // namespace korvendil::community
