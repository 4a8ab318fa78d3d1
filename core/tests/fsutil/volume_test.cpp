/*
 * Checks questions about the volume behind a path that may not exist yet: the closest existing
 * ancestor, the free bytes there and whether programs may run from it. Small tmpfs mounts give
 * known answers, and the tests that need them skip where mounting is refused.
 */
#include "fsutil/volume.hpp"

#include <gtest/gtest.h>

#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::fsutil {
namespace {

using korvendil::test::TempDir;
using korvendil::test::write_file;
namespace fs = std::filesystem;

TEST(NearestExistingAncestor, WalksUpToWhatExists) {
    TempDir dir;
    write_file(dir / "a/file", "x");
    fs::create_symlink(dir / "missing-target", dir / "a/dangling");
    struct Case {
        fs::path path;
        std::optional<fs::path> expected;
    };
    // A dangling link does not count as existing, so the walk goes on to "a". An empty path, a
    // relative one whose first folder is missing and one with a NUL byte have no answer.
    const Case cases[] = {
        {dir / "a/file", dir / "a/file"},
        {dir / "a/b/c/d", dir / "a"},
        {dir / "a/dangling/x", dir / "a"},
        {dir / "a/dangling", dir / "a"},
        {dir / "a/file/below", dir / "a/file"},  // a file in the way is the answer
        {"", std::nullopt},
        {"no-such-relative/folder", std::nullopt},
        {dir.path() / std::string("a\0b", 3), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(nearest_existing_ancestor(c.path), c.expected) << c.path;
}

TEST(VolumeFreeBytes, AnswersForTheNearestExistingFolder) {
    TempDir dir;
    test::TmpfsMount volume(dir / "vol", "size=1m");
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    EXPECT_EQ(volume_free_bytes(volume.path()), 1024u * 1024u);
    EXPECT_EQ(volume_free_bytes(volume.path() / "KORVENDIL/Games/not-yet"), 1024u * 1024u);
    // Writing 256 KiB to the 1 MiB volume leaves 768 KiB, which shows that the figure is the
    // current free space and not the size.
    write_file(volume.path() / "used", std::string(256 * 1024, 'u'));
    EXPECT_EQ(volume_free_bytes(volume.path() / "x"), 768u * 1024u);
}

TEST(VolumeFreeBytes, NoneWhenNothingExists) {
    EXPECT_EQ(volume_free_bytes("no-such-relative/folder"), std::nullopt);
    EXPECT_EQ(volume_free_bytes(""), std::nullopt);
}

TEST(VolumeAllowsExec, SeesTheNoexecMountFlag) {
    TempDir dir;
    // The two mounts differ in the exec setting alone, so a different answer can come only from
    // that flag.
    test::TmpfsMount noexec(dir / "noexec", "size=64k", test::Exec::forbidden);
    test::TmpfsMount exec(dir / "exec", "size=64k", test::Exec::allowed);
    if (!noexec.mounted() || !exec.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    EXPECT_EQ(volume_allows_exec(noexec.path() / "KORVENDIL/Games"), VolumeAnswer::no);
    EXPECT_EQ(volume_allows_exec(exec.path() / "KORVENDIL/Games"), VolumeAnswer::yes);
    EXPECT_EQ(volume_allows_exec("no-such-relative/folder"), VolumeAnswer::unknown);
    // With a NUL byte the answer is unknown, although the folder before it lies on the noexec
    // mount.
    EXPECT_EQ(volume_allows_exec(noexec.path() / std::string("x\0", 2)), VolumeAnswer::unknown);
}

}  // namespace
}  // namespace korvendil::fsutil
