// The start-up sweeps: staging and trash emptied, stale partial downloads
// deleted by age and task, and leftover temporaries of atomic writes.
#include "engine/install/sweeps.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/layout.hpp"
#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

namespace fs = std::filesystem;
using test::entries_of;
using test::write_file;

// The sweep is handed this moment, in seconds, rather than reading the clock, so file ages
// computed from it are exact to the second.
constexpr std::uint64_t kNow = 1700000000;

// Sets access and modification time alike, on a link itself rather than its target. The ASSERT
// leaves this helper only: after a failed call the calling test still runs on.
void set_mtime(const fs::path& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(SweepLibraryRoot, EmptiesStagingAndTrashAndDeletesOnlyStaleDownloadsOfNoTask) {
    test::TempDir dir;
    const fs::path root = dir.path();
    write_file(staging_dir(root) / "lanterne-1" / "bin" / "x", "new");
    write_file(trash_dir(root) / "lanterne-2" / "x", "old");
    write_file(trash_dir(root) / "stray-file", "old");

    const std::int64_t now = static_cast<std::int64_t>(kNow);
    struct Download {
        const char* name;
        std::int64_t age;  // seconds before now; negative: in the future
        bool kept;
    };
    // Deletion needs an age strictly above 604800 seconds, so the first two rows sit on either
    // side of the limit. The row at -3600 gets the time 1700003600; an unsigned subtraction from
    // `kNow` would wrap to a huge age and delete that file.
    const Download downloads[] = {
        {"01KVAAAAAAAAAAAAAAAAAAAAAA.zip.part", 604800, true},   // exactly seven days
        {"01KVBBBBBBBBBBBBBBBBBBBBBB.zip.part", 604801, false},  // one second more
        {"01KVBBBBBBBBBBBBBBBBBBBBBB.zip.meta", 604801, false},
        {"01KVCCCCCCCCCCCCCCCCCCCCCC.zip.part", 9000000, true},  // a task's release, whatever its phase
        {"01KVDDDDDDDDDDDDDDDDDDDDDD.zip.part", -3600, true},    // in the future
        {"notes", 9000000, false},
    };
    for (const auto& d : downloads) {
        write_file(downloads_dir(root) / d.name, "x");
        set_mtime(downloads_dir(root) / d.name, now - d.age);
    }
    // The folder is far past the age limit too, yet must survive: only files are swept from the
    // downloads.
    fs::create_directory(downloads_dir(root) / "a-folder");
    set_mtime(downloads_dir(root) / "a-folder", now - 9000000);
    TaskRecord task;
    // The sweep ties a download to its task by the release id at the front of the file name. The
    // failed phase shows that being listed is enough to protect it.
    task.release_id = "01KVCCCCCCCCCCCCCCCCCCCCCC";
    task.phase = "failed";

    sweep_library_root(root, std::span(&task, 1), kNow);

    // Staging and trash entries were given no age at all and go anyway, whether nested folders or
    // a lone file.
    EXPECT_TRUE(entries_of(staging_dir(root)).empty());
    EXPECT_TRUE(entries_of(trash_dir(root)).empty());
    std::set<std::string> expected{"a-folder"};
    for (const auto& d : downloads)
        if (d.kept) expected.insert(d.name);
    EXPECT_EQ(entries_of(downloads_dir(root)), expected);
}

// The temporary is deleted although its release belongs to the task, while the same task protects
// the .zip.part file. In ".zip.meta.tmp" the piece before ".tmp" is "meta", which is not
// hexadecimal, so the name does not count as a temporary. The folder has a matching name but is no
// regular file.
TEST(SweepLibraryRoot, TemporariesInDownloadsGoWhateverTheirAgeOrTask) {
    // A sidecar's atomic write cut short, for a release a task still downloads.
    test::TempDir dir;
    const fs::path root = dir.path();
    const std::string release = "01KVCCCCCCCCCCCCCCCCCCCCCC";
    write_file(downloads_dir(root) / (release + ".zip.part"), "x");
    write_file(downloads_dir(root) / (release + ".zip.meta.18c2f09a3b.tmp"), "{\"etag\"");
    write_file(downloads_dir(root) / (release + ".zip.meta.tmp"), "not a temporary of ours");
    fs::create_directory(downloads_dir(root) / "folder.5e1f.tmp");
    TaskRecord task;
    task.release_id = release;
    task.phase = "downloading";

    sweep_library_root(root, std::span(&task, 1), kNow);

    EXPECT_EQ(entries_of(downloads_dir(root)),
              (std::set<std::string>{release + ".zip.part", release + ".zip.meta.tmp", "folder.5e1f.tmp"}));
}

// A folder goes when its name is a lower-case name, ".copie-" and hexadecimal digits. "XY" fails
// the digits and "Brume" the lower case, so both stay, as does the one copy passed as kept.
TEST(SweepLibraryRoot, CopiesOfAMoveGoUnlessKept) {
    test::TempDir dir;
    const fs::path root = dir.path();
    for (const char* name : {"lanterne.copie-18c2f09a3b", "brume.copie-1", "zephyr.copie-77aa", "lanterne",
                             "lanterne.copie-XY", "Brume.copie-12", "notes.txt"}) {
        write_file(games_dir(root) / name / "f", "x");
    }
    // The kept entry is a full path under the games folder, not a bare folder name.
    const fs::path kept = games_dir(root) / "zephyr.copie-77aa";

    sweep_library_root(root, {}, kNow, std::span(&kept, 1));

    EXPECT_EQ(entries_of(games_dir(root)),
              (std::set<std::string>{"zephyr.copie-77aa", "lanterne", "lanterne.copie-XY", "Brume.copie-12",
                                     "notes.txt"}));
}

// The sweep must neither throw on a missing root nor create it on the way.
TEST(SweepLibraryRoot, ARootWithoutItsFoldersIsNoFault) {
    test::TempDir dir;
    sweep_library_root(dir.path() / "missing", {}, kNow);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// A temporary's name needs some text, a dot, at least one lower-case hexadecimal digit and a final
// ".tmp". So "a.0.tmp" passes, while ".17a9.tmp" has nothing in front and "17A9" is upper case.
TEST(AtomicWriteTemporaries, OnlyTheWritersOwnNamesAreRecognised) {
    const std::pair<const char*, bool> names[] = {
        {"settings.json.17a9c3f0.tmp", true}, {"img.1f.tmp", true},         {"a.0.tmp", true},
        {".17a9.tmp", false},                 {"settings.json.tmp", false}, {"settings.json.17A9.tmp", false},
        {"settings.json.17g9.tmp", false},    {"settings.json", false},     {"x.1f.tmp.bak", false},
    };
    for (const auto& [name, expected] : names) EXPECT_EQ(is_atomic_write_temporary(name), expected) << name;
}

// The link points at a regular file, so a check that followed links would take it for a temporary.
// The sweep has to judge the entry itself.
TEST(AtomicWriteTemporaries, TheSweepRemovesRegularTemporariesOnly) {
    test::TempDir dir;
    write_file(dir / "library.json", "{}");
    write_file(dir / "library.json.5e1f2a.tmp", "{\"half");
    fs::create_directory(dir / "folder.5e1f2b.tmp");
    fs::create_symlink(dir / "library.json", dir / "link.5e1f2c.tmp");

    sweep_atomic_temporaries(dir.path());

    EXPECT_EQ(entries_of(dir.path()), (std::set<std::string>{"library.json", "folder.5e1f2b.tmp", "link.5e1f2c.tmp"}));
}

}  // namespace
}  // namespace korvendil::engine
