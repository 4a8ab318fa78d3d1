/*
 * Exercises deletion, the restoring of write rights and quiet file removal on real entries in
 * temporary folders. A test builds a small tree, runs one of the functions under test and then
 * looks at the disk, using lstat so that a link is judged by itself and not by its target.
 * Refusals are checked twice: by the kind of error that comes back and by the content that must
 * still be there. Cases that need a mount or another user skip when the process may not set them
 * up, and the unprivileged ones report their verdict as a number handed back to the parent.
 */
#include "fsutil/remove.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::fsutil {
namespace {

using korvendil::test::read_file;
using korvendil::test::TempDir;
using korvendil::test::write_file;
using test::mode_of;
namespace fs = std::filesystem;

// lstat does not follow a final link, so a dangling link still counts as existing. Any failure of
// lstat reads as "not there", not just a missing name.
bool exists_no_follow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

TEST(RemoveTree, MissingPathSucceeds) {
    TempDir dir;
    // Here the parent folder is missing too, so success cannot depend on finding the folder that
    // would hold the entry.
    EXPECT_TRUE(remove_tree(dir / "nothing/here"));
}

TEST(RemoveTree, RemovesFilesLinksAndNestedFolders) {
    TempDir dir;
    write_file(dir / "game/bin/run", "#!/bin/sh");
    write_file(dir / "game/data/a/b/c.pak", "pak");
    fs::create_directories(dir / "game/empty");
    // One link resolves inside the tree and the next one to nothing. Together with the fifo they
    // check that entries which are neither plain files nor folders go as well, since one left
    // behind would keep its folder from being removed.
    fs::create_symlink("bin/run", dir / "game/link");
    fs::create_symlink("/nonexistent", dir / "game/dangling");
    ::mkfifo((dir / "game/fifo").c_str(), 0600);
    ASSERT_TRUE(remove_tree(dir / "game"));
    EXPECT_FALSE(exists_no_follow(dir / "game"));

    // The root of the "tree" may also be a plain file.
    write_file(dir / "single", "x");
    ASSERT_TRUE(remove_tree(dir / "single"));
    EXPECT_FALSE(exists_no_follow(dir / "single"));
}

TEST(RemoveTree, RemovesALinkToAFolderButNotItsContents) {
    TempDir dir;
    write_file(dir / "keep/precious.txt", "still here");
    fs::create_directories(dir / "tree");
    // Both links lead to "keep": one is met during the walk, the other is itself the path to
    // delete. Following either would destroy precious.txt, which the last check would show.
    fs::create_directory_symlink(dir / "keep", dir / "tree/link");
    fs::create_directory_symlink(dir / "keep", dir / "top-link");

    ASSERT_TRUE(remove_tree(dir / "top-link"));
    ASSERT_TRUE(remove_tree(dir / "tree"));
    EXPECT_FALSE(exists_no_follow(dir / "top-link"));
    EXPECT_FALSE(exists_no_follow(dir / "tree"));
    EXPECT_EQ(read_file(dir / "keep/precious.txt"), "still here");
}

// A path naming the link with a trailing "/" or "/." still means the link: the
// system would resolve it to the folder it points to.
TEST(RemoveTree, RemovesALinkNamedWithATrailingSlash) {
    for (const char* spelling : {"link/", "link//", "link/.", "link/./"}) {
        // Each spelling needs a fresh folder, because a successful round uses up the link.
        TempDir dir;
        write_file(dir / "keep/precious.txt", "still here");
        fs::create_directory_symlink(dir / "keep", dir / "link");
        EXPECT_TRUE(remove_tree(dir.path() / spelling)) << spelling;
        EXPECT_FALSE(exists_no_follow(dir / "link")) << spelling;
        EXPECT_EQ(read_file(dir / "keep/precious.txt"), "still here") << spelling;
    }
    // A real folder named that way is still deleted.
    TempDir dir;
    write_file(dir / "folder/file", "x");
    ASSERT_TRUE(remove_tree(dir.path() / "folder/"));
    EXPECT_FALSE(exists_no_follow(dir / "folder"));
}

// "T/." names the folder T itself: T goes with its contents, where rmdir of
// "T/." would fail with EINVAL once the contents were gone. A last name "."
// or ".." cannot be removed through that name, so it is refused untouched.
TEST(RemoveTree, RemovesAFolderNamedWithAFinalDotAndRefusesDotNames) {
    for (const char* spelling : {"T/.", "T/./", "T/.//."}) {
        TempDir dir;
        // The nested file makes T non-empty, so it has to be emptied through the odd spelling
        // before it can go.
        write_file(dir / "T/inner/file", "x");
        EXPECT_TRUE(remove_tree(dir.path() / spelling)) << spelling;
        EXPECT_FALSE(exists_no_follow(dir / "T")) << spelling;
    }
    for (const char* spelling : {"T/inner/..", "T/..", "T/inner/../"}) {
        TempDir dir;
        // Resolved by the system, "T/inner/.." is T and "T/.." is the temporary folder, so acting
        // on either would take this file along. Its content shows that the refusal comes before
        // anything is deleted.
        write_file(dir / "T/inner/file", "kept");
        const auto refused = remove_tree(dir.path() / spelling);
        ASSERT_FALSE(refused) << spelling;
        EXPECT_EQ(refused.error().kind, errors::IoErrorKind::InvalidInput) << spelling;
        EXPECT_EQ(read_file(dir / "T/inner/file"), "kept") << spelling;
    }
    TempDir dir;
    EXPECT_TRUE(remove_tree(dir / "missing/.")) << "a missing path succeeds in every spelling";
}

TEST(RemoveTree, RefusesANulByte) {
    TempDir dir;
    write_file(dir / "a", "x");
    // The explicit length 4 keeps the bytes after the NUL. A system call would stop reading at "a"
    // and delete that file, so the refusal has to come before the path is passed on as a C string.
    auto removed = remove_tree(dir.path() / std::string("a\0/b", 4));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, errors::IoErrorKind::InvalidInput);
    EXPECT_EQ(read_file(dir / "a"), "x");
}

TEST(RemoveTree, ReportsANonFolderInTheWay) {
    TempDir dir;
    write_file(dir / "file", "x");
    // A file in the place of a parent folder is an error, unlike a missing parent, which counts as
    // success.
    auto removed = remove_tree(dir / "file/below");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, errors::IoErrorKind::NotADirectory);
}

// On a volume mounted read-only nothing can go: the cause comes back for a
// file, a link and a folder alike, and everything stays.
TEST(RemoveTree, ReportsAReadOnlyVolume) {
    TempDir dir;
    test::TmpfsMount volume(dir / "ro", "size=64k");
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    write_file(volume.path() / "file", "f");
    write_file(volume.path() / "folder/inner", "i");
    fs::create_directory_symlink(volume.path() / "folder", volume.path() / "link");
    // The volume is filled first and turned read-only afterwards by a remount. A remount replaces
    // the mount's flags, so the ones that should stay are named again beside MS_RDONLY.
    ASSERT_EQ(::mount("tmpfs", volume.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr), 0);
    for (const char* name : {"file", "link", "folder"}) {
        auto removed = remove_tree(volume.path() / name);
        ASSERT_FALSE(removed) << name;
        EXPECT_EQ(removed.error().kind, errors::IoErrorKind::ReadOnlyFilesystem) << name;
        EXPECT_TRUE(exists_no_follow(volume.path() / name)) << name;
    }
    EXPECT_EQ(read_file(volume.path() / "folder/inner"), "i");
}

// Run by an unprivileged user, for whom the rights matter: read-only files
// and folders that lost their write right are deleted all the same.
TEST(RemoveTree, DeletesReadOnlyEntriesForAnUnprivilegedOwner) {
    if (!test::can_drop_privileges()) GTEST_SKIP() << "needs root to start an unprivileged child";
    TempDir dir;
    write_file(dir / "game/readonly.txt", "r");
    write_file(dir / "game/locked/inner.txt", "i");
    write_file(dir / "game/locked/deeper/x.bin", "x");
    write_file(dir / "locked-parent/victim/file", "v");
    // Ownership passes to the child's user before the rights are taken away. The child then owns
    // folders it cannot change as they stand, but as their owner it may give itself the write
    // right back.
    test::give_to_nobody(dir.path());
    ::chmod((dir / "game/readonly.txt").c_str(), 0444);
    ::chmod((dir / "game/locked/deeper").c_str(), 0555);
    ::chmod((dir / "game/locked").c_str(), 0555);
    ::chmod((dir / "locked-parent").c_str(), 0555);  // the folder that holds the tree itself

    // Expectations that fail in a forked child do not reach the parent's test result, so the body
    // returns a number instead: 1 when "game" could not be deleted, 2 when "victim" could not.
    int status = test::run_as_nobody([&] {
        if (!remove_tree(dir / "game")) return 1;
        // Unlinking "victim" needs the write right on "locked-parent", which lies outside the tree
        // being deleted.
        if (!remove_tree(dir / "locked-parent/victim")) return 2;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(exists_no_follow(dir / "game"));
    EXPECT_FALSE(exists_no_follow(dir / "locked-parent/victim"));
}

TEST(RemoveTree, ReportsPermissionDeniedOnAFolderOfAnotherUser) {
    if (!test::can_drop_privileges()) GTEST_SKIP() << "needs root to start an unprivileged child";
    TempDir dir;
    write_file(dir / "mine/theirs/file", "root's");
    // The whole tree is handed over first, then "theirs" goes back to root with mode 0755. The
    // child can list that folder, but it can neither unlink the file in it nor change its mode.
    test::give_to_nobody(dir.path());
    ::chown((dir / "mine/theirs").c_str(), 0, 0);
    ::chmod((dir / "mine/theirs").c_str(), 0755);
    int status = test::run_as_nobody([&] {
        auto removed = remove_tree(dir / "mine");
        // 1 stands for a deletion that wrongly succeeded, 2 for a failure of another kind.
        if (removed) return 1;
        return removed.error().kind == errors::IoErrorKind::PermissionDenied ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(dir / "mine/theirs/file"), "root's");
}

TEST(MakeWritable, AddsOnlyTheOwnersRights) {
    struct Case {
        bool folder;
        mode_t before;
        mode_t after;
    };
    // A file gains just 0200 and a folder 0700, while the group's and others' bits stay. So 0464
    // becomes 0664 for a file, and 0000 becomes 0200 for a file but 0700 for a folder, which also
    // needs reading and searching to be emptied.
    const Case cases[] = {
        {false, 0444, 0644}, {false, 0400, 0600}, {false, 0000, 0200}, {false, 0644, 0644},
        {false, 0464, 0664}, {false, 0755, 0755}, {true, 0555, 0755},  {true, 0500, 0700},
        {true, 0000, 0700},  {true, 0755, 0755},  {true, 0300, 0700},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own entry, so no mode carries over from the case before.
        fs::path p = dir / std::to_string(n++);
        if (c.folder) {
            fs::create_directory(p);
        } else {
            write_file(p, "x");
        }
        ::chmod(p.c_str(), c.before);
        make_writable(p);
        EXPECT_EQ(mode_of(p), c.after) << std::oct << c.before << (c.folder ? " folder" : " file");
    }
}

TEST(MakeWritable, LeavesLinksAndMissingPathsAlone) {
    TempDir dir;
    write_file(dir / "target", "x");
    ::chmod((dir / "target").c_str(), 0444);
    fs::create_symlink(dir / "target", dir / "link");
    // chmod follows links, so a call that did not look at the link first would turn the target's
    // 0444 into 0644.
    make_writable(dir / "link");
    make_writable(dir / "missing");
    EXPECT_EQ(mode_of(dir / "target"), 0444u);
}

TEST(RemoveFileQuietly, RemovesAndIgnoresErrors) {
    TempDir dir;
    write_file(dir / "f", "x");
    // The first call deletes the file, the second finds nothing and the third gets a name with a
    // NUL byte in it. The last two only have to return without throwing.
    remove_file_quietly(dir / "f");
    remove_file_quietly(dir / "f");
    remove_file_quietly(dir.path() / std::string("f\0", 2));
    EXPECT_FALSE(exists_no_follow(dir / "f"));
}

}  // namespace
}  // namespace korvendil::fsutil
