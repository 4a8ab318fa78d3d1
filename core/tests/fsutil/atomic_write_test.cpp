/*
 * Runs the atomic file and JSON writers on real temporary folders and judges them by what is left
 * on disk: the target's bytes, the modes and the exact set of folder entries, where a forgotten
 * temporary would show up. Failures come from a copy of the real call table with a few entries
 * replaced and installed for a scope, from tiny tmpfs volumes, from a killed child or from an
 * unprivileged user. The JSON tests also follow the ".bak" copy, which is written after the main
 * file and whose failure does not fail the write.
 */
#include "fsutil/atomic_write.hpp"

#include <csignal>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fsutil/paths.hpp"
#include "fsutil/system_calls.hpp"
#include "log/log.hpp"
#include "testing/failing_calls.hpp"
#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::fsutil {
namespace {

using korvendil::test::read_file;
using korvendil::test::TempDir;
using korvendil::test::write_file;
using test::entries_of;
using test::mode_of;
namespace fs = std::filesystem;

// The umask belongs to the whole process, so the destructor puts back the mask that the
// constructor's call returned. Without that, later tests would create their files under this one's
// mask.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

// Only the text varies, so its length sets the size of the file: the tmpfs tests pass 6000 or
// 40000 characters to decide how many pages a write needs.
json::JsonValue sample_state(std::string text) {
    return json::make_json_object({{"language", json::make_json_string(text)}, {"usage_stats", json::json_bool(true)}});
}

TEST(WriteFileAtomic, CreatesPrivateFoldersAndFiles) {
    TempDir dir;
    ScopedUmask open_umask(0);  // the modes must come from the writer, not the umask
    fs::path target = dir / "a/b/state.json";
    ASSERT_TRUE(write_file_atomic(target, "one"));
    // The second write finds the folders and the file in place, so it covers the replacement of an
    // existing target as well as the creation.
    ASSERT_TRUE(write_file_atomic(target, "two, longer"));
    EXPECT_EQ(read_file(target), "two, longer");
    EXPECT_EQ(mode_of(dir / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "a/b"), 0700u);
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(entries_of(dir / "a/b"), std::set<std::string>{"state.json"});
}

TEST(WriteFileAtomic, KeepsTheModeOfExistingFolders) {
    TempDir dir;
    fs::create_directory(dir / "shared");
    ::chmod((dir / "shared").c_str(), 0755);
    // Only folders that the writer creates get 0700; one that was there before must keep the
    // access its owner chose.
    ASSERT_TRUE(write_file_atomic(dir / "shared/x", "x"));
    EXPECT_EQ(mode_of(dir / "shared"), 0755u);
}

TEST(WriteFileAtomic, WritesABareNameInTheCurrentFolder) {
    TempDir dir;
    fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    auto written = write_file_atomic("bare.txt", "ici");
    // The old folder comes back before the assertion: a failed ASSERT_TRUE returns from the test
    // at once, and the process would stay in the temporary folder for the tests that follow.
    fs::current_path(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(read_file(dir / "bare.txt"), "ici");
}

TEST(WriteFileAtomic, RefusesPathsWithoutParent) {
    // Neither path has a last component to take away, so there is no folder in which to put a
    // temporary. A bare name differs: its parent is the empty path, which stands for the current
    // folder.
    for (const char* p : {"/", ""}) {
        auto written = write_file_atomic(p, "x");
        ASSERT_FALSE(written) << p;
        EXPECT_EQ(written.error().kind, errors::IoErrorKind::InvalidInput);
        EXPECT_EQ(written.error().text, "chemin sans dossier parent");
    }
}

TEST(WriteFileAtomic, RefusesANulByteWithoutTouchingTheShorterPath) {
    TempDir dir;
    // The length is given because a plain C string would end at the NUL: 5 bytes of "state", the
    // NUL and 5 bytes of ".json" make 11.
    fs::path bad = dir.path() / std::string("state\0.json", 11);
    auto written = write_file_atomic(bad, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, errors::IoErrorKind::InvalidInput);
    auto json_written = write_json_atomic(bad, sample_state("fr"));
    ASSERT_FALSE(json_written);
    // No system call failed here, so the message ends with the kind and has no "(code N)" part.
    EXPECT_EQ(json_written.error().message, "enregistrement de l'état local : InvalidInput");
    // System calls stop reading a path at the NUL, so an unchecked write would have left a file
    // named "state" here.
    EXPECT_TRUE(entries_of(dir.path()).empty());
}

// Each failing step of the write: the error comes back, the old file stays
// whole and the temporary file is gone.
TEST(WriteFileAtomic, AFailedStepKeepsTheOldFileAndRemovesTheTemporary) {
    // `step` picks the call to replace below; `error` is the errno that the replacement sets and
    // that the writer must hand back unchanged in os_error.
    struct Case {
        const char* step;
        int error;
    };
    const Case cases[] = {{"write", ENOSPC}, {"short-write-then-fail", EIO}, {"fsync", EIO}, {"rename", EXDEV}};
    for (const Case& c : cases) {
        TempDir dir;
        fs::path target = dir / "tasks.json";
        write_file(target, "old contents");
        SystemCalls calls = real_system_calls();
        std::string step = c.step;
        int err = c.error;
        if (step == "write") {
            calls.write = [err](int, const void*, std::size_t) -> ssize_t { errno = err; return -1; };
        } else if (step == "short-write-then-fail") {
            // The lambda shares ownership of the flag, so it outlives this branch, and copies of
            // the callable see the same flag.
            auto first = std::make_shared<bool>(true);
            calls.write = [first, err](int fd, const void* data, std::size_t size) -> ssize_t {
                if (*first) {
                    *first = false;
                    // Half of the bytes really land in the temporary: if the writer offers all
                    // 10000 at once, 5000 are written and its next call fails. The writer must
                    // neither take the short count for success nor leave the partial file.
                    return ::write(fd, data, size / 2);
                }
                errno = err;
                return -1;
            };
        } else if (step == "fsync") {
            calls.fsync = [err](int) { errno = err; return -1; };
        } else {
            calls.rename = [err](const char*, const char*) { errno = err; return -1; };
        }
        // Declared after `dir`, so it is destroyed first: the replaced calls are gone before the
        // folder's own cleanup and before the next case starts.
        ScopedSystemCalls scoped(std::move(calls));
        auto written = write_file_atomic(target, std::string(10000, 'n'));
        ASSERT_FALSE(written) << step;
        EXPECT_EQ(written.error().os_error, err) << step;
        EXPECT_EQ(read_file(target), "old contents") << step;
        EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{"tasks.json"}) << step;
    }
}

// Every system call of the write fails in turn, until a run reaches none: the
// old file stays whole unless the call reported success (a failed flush of
// the folder is not a failure), and no temporary file is ever left.
TEST(WriteFileAtomic, EachFailingCallLeavesTheOldFileWholeAndNoTemporary) {
    TempDir dir;
    const fs::path target = dir / "tasks.json";
    const std::string fresh(10000, 'n');
    bool reported = false;
    // Three callbacks share `reported`: the first runs the write and sets it, the second checks
    // the disk against it, and the last puts the old text back, since a round that succeeded has
    // left the new text in the target.
    const int runs = test::for_each_failing_call(
        [&](int) { reported = write_file_atomic(target, fresh).has_value(); },
        [&](int n, bool failed) {
            EXPECT_EQ(read_file(target), reported ? fresh : "old contents") << "call " << n;
            // An error is accepted only in a round where a call was made to fail; a round without
            // one must succeed.
            EXPECT_TRUE(reported || failed) << "call " << n;
            EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{"tasks.json"}) << "call " << n;
        },
        EIO, [&](int) { write_file(target, "old contents"); });
    // The lower bound keeps the test from passing because hardly any call was reached through the
    // replaced table.
    EXPECT_GE(runs, 6) << "open, write, fsync, close, rename and the folder's flush are each failed once";
}

// The same for a state file and its ".bak" copy: when the main file fails,
// both old files stay whole; when only the copy fails, the call succeeds and
// the copy holds the old or the new bytes, never a mix.
TEST(WriteJsonAtomic, EachFailingCallLeavesBothFilesWholeAndNoTemporary) {
    TempDir dir;
    const fs::path target = dir / "settings.json";
    const fs::path backup = dir / "settings.json.bak";
    // Writing both versions once records the exact bytes that each gives, so the rounds below can
    // compare whole files instead of looking for fragments.
    ASSERT_TRUE(write_json_atomic(target, sample_state("fr")));
    const std::string old_text = read_file(target);
    ASSERT_TRUE(write_json_atomic(target, sample_state("en")));
    const std::string new_text = read_file(target);
    Result<void> written;
    test::for_each_failing_call(
        [&](int) {
            // A failed copy logs a warning, which is expected in some rounds; the capture takes it
            // in.
            log::LogCapture quiet;
            written = write_json_atomic(target, sample_state("en"));
        },
        [&](int n, bool) {
            if (!written) {
                // The injected errno is EIO, so the kind is io whichever call failed.
                EXPECT_EQ(written.error().kind, ErrorKind::io) << "call " << n;
                EXPECT_EQ(read_file(target), old_text) << "call " << n;
                EXPECT_EQ(read_file(backup), old_text) << "call " << n;
            } else {
                EXPECT_EQ(read_file(target), new_text) << "call " << n;
                // A failure before the copy's rename leaves the old bytes, and one after it, such
                // as the folder's flush, leaves the new ones. Both are whole files, so both are
                // accepted.
                const std::string copy = read_file(backup);
                EXPECT_TRUE(copy == old_text || copy == new_text) << "call " << n;
            }
            EXPECT_EQ(entries_of(dir.path()), (std::set<std::string>{"settings.json", "settings.json.bak"}))
                << "call " << n;
        },
        EIO, [&](int) { ASSERT_TRUE(write_json_atomic(target, sample_state("fr"))); });
}

// The bytes reach the disk before the rename makes them visible, and the folder
// is flushed after it, or a power loss could lose the rename or show an empty
// file under the target name.
TEST(WriteFileAtomic, FlushesTheFileBeforeTheRenameAndTheFolderAfter) {
    TempDir dir;
    fs::path target = dir / "tasks.json";
    write_file(target, "old");
    // fsync receives only a descriptor, so the folder is recognised by its device and inode
    // numbers; the inode alone is unique only within one file system.
    struct stat folder {};
    ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
    std::vector<std::string> steps;
    // Repeats in a row collapse into one entry, so the test fixes the order of the steps without
    // fixing how many write calls the 100000 bytes take.
    auto record = [&steps](std::string step) {
        if (steps.empty() || steps.back() != step) steps.push_back(std::move(step));
    };
    SystemCalls calls = real_system_calls();
    calls.write = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        record("write");
        return ::write(fd, data, size);
    };
    calls.fsync = [&](int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        if (!S_ISDIR(st.st_mode)) {
            record("fsync file");
        } else {
            record(st.st_ino == folder.st_ino && st.st_dev == folder.st_dev ? "fsync folder" : "fsync other folder");
        }
        return ::fsync(fd);
    };
    calls.rename = [&](const char* from, const char* to) {
        fs::path temp = from;
        // The temporary must lie in the target's own folder, because rename cannot cross file
        // systems (EXDEV). The middle of its name is left open, since it has to differ between
        // writers.
        bool beside = temp.parent_path() == dir.path() && temp.filename().string().starts_with("tasks.json.") &&
                      temp.filename().string().ends_with(".tmp");
        record(beside && fs::path(to) == target ? "rename" : "rename elsewhere");
        return ::rename(from, to);
    };
    {
        ScopedSystemCalls scoped(std::move(calls));
        ASSERT_TRUE(write_file_atomic(target, std::string(100000, 'n')));
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"write", "fsync file", "rename", "fsync folder"}));
    EXPECT_EQ(read_file(target), std::string(100000, 'n'));
}

// Each version is 64 KiB of a single letter, so a reader can tell a whole file from a short or
// mixed one without knowing who wrote it. Two writers sharing a temporary would mix their bytes,
// or one rename would take the file away from the other, whose own rename would then fail.
TEST(WriteFileAtomic, ConcurrentWritersNeverShareATemporary) {
    TempDir dir;
    fs::path target = dir / "telemetry-queue.json";
    constexpr int kWriters = 8;
    constexpr int kWrites = 20;
    constexpr std::size_t kSize = 64 * 1024;
    std::atomic<int> failures{0};
    std::atomic<int> torn{0};
    std::atomic<bool> done{false};
    // The target must exist before the reader starts, or a missing file would count as torn. The
    // assertion also has to stand before the threads: returning from the test with a joinable
    // std::thread ends the program.
    ASSERT_TRUE(write_file_atomic(target, std::string(kSize, 'A')));

    std::thread reader([&] {
        while (!done.load()) {
            std::string seen = read_file(target);
            // The size is compared first, so the letter check runs only on a full-length text. One
            // byte that differs from the first means two versions were mixed.
            if (seen.size() != kSize || seen.find_first_not_of(seen[0]) != std::string::npos) ++torn;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            // Writers 0 to 7 use the letters B to I, which leaves A to the initial contents.
            std::string bytes(kSize, static_cast<char>('B' + w));
            for (int i = 0; i < kWrites; ++i) {
                if (!write_file_atomic(target, bytes)) ++failures;
            }
        });
    }
    for (auto& t : writers) t.join();
    // The flag is set only once the writers are joined, so the reader keeps looking during the
    // whole run; it is joined in turn before the counters are judged.
    done = true;
    reader.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{"telemetry-queue.json"});
}

// A child writes a new version and is killed in the middle (after half the
// bytes, or just before the rename): the previous file stays whole.
TEST(WriteFileAtomic, ACrashMidWriteLeavesThePreviousFileWhole) {
    for (const char* point : {"mid-write", "before-rename"}) {
        TempDir dir;
        fs::path target = dir / "library.json";
        const std::string previous(200000, 'p');
        ASSERT_TRUE(write_file_atomic(target, previous));
        // The child replaces calls in its own copy of the process, so the parent's table stays
        // real for the checks and for the write after the crash.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SystemCalls calls = real_system_calls();
            if (std::string(point) == "mid-write") {
                // SIGKILL cannot be caught, so no cleanup code of the writer runs. If it offers
                // all 300000 bytes at once, 150000 are in the temporary when the child dies.
                calls.write = [](int fd, const void* data, std::size_t size) -> ssize_t {
                    ::write(fd, data, size / 2);
                    ::raise(SIGKILL);
                    return -1;
                };
            } else {
                // At this point the temporary holds the full new text, but the target's name still
                // leads to the old file.
                calls.rename = [](const char*, const char*) {
                    ::raise(SIGKILL);
                    return -1;
                };
            }
            // Getting past the write means that the kill did not happen. _exit then skips the
            // destructors, so the child's copy of `dir` cannot act on the parent's folder, and the
            // parent sees a normal exit instead of a signal.
            ScopedSystemCalls scoped(std::move(calls));
            (void)write_file_atomic(target, std::string(300000, 'n'));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << point;
        // The folder's entries are not compared here: a killed writer has no chance to remove its
        // temporary.
        EXPECT_EQ(read_file(target), previous) << point;
        // The next write still succeeds and replaces the file.
        ASSERT_TRUE(write_file_atomic(target, "after"));
        EXPECT_EQ(read_file(target), "after");
    }
}

TEST(WriteJsonAtomic, WritesPrettyTextAndItsBackupCopy) {
    TempDir dir;
    fs::path target = dir / "config/settings.json";
    auto value = sample_state("fr");
    ASSERT_TRUE(write_json_atomic(target, value));
    std::string main_text = read_file(target);
    EXPECT_EQ(read_file(dir / "config/settings.json.bak"), main_text);
    ASSERT_FALSE(main_text.empty());
    EXPECT_EQ(main_text.back(), '\n');
    EXPECT_NE(main_text.find("\n  \"language\""), std::string::npos);  // pretty, two-space indent
    // Reading the text back shows that the layout changes only the spacing, not the value.
    auto parsed = json::parse_json(main_text);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(json::json_values_equal(*parsed, value));
}

TEST(WriteJsonAtomic, AFailedMainWriteLeavesBothOldFiles) {
    TempDir dir;
    fs::path target = dir / "settings.json";
    ASSERT_TRUE(write_json_atomic(target, sample_state("fr")));
    std::string old_main = read_file(target);
    SystemCalls calls = real_system_calls();
    // Every flush fails, so the main file stops at its own flush, before its rename, and the copy
    // is not replaced either.
    calls.fsync = [](int) { errno = EIO; return -1; };
    ScopedSystemCalls scoped(std::move(calls));
    auto written = write_json_atomic(target, sample_state("en"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::io);
    EXPECT_EQ(written.error().message, "enregistrement de l'état local : InputOutputError (code 5)");
    EXPECT_EQ(read_file(target), old_main);
    // The first write gave both files the same bytes, so `old_main` serves for the copy too.
    EXPECT_EQ(read_file(dir / "settings.json.bak"), old_main);
}

TEST(WriteJsonAtomic, AFailedBackupIsOnlyLogged) {
    TempDir dir;
    fs::path target = dir / "settings.json";
    SystemCalls calls = real_system_calls();
    // Only the rename onto the ".bak" name fails. The main file's rename goes through to the
    // system, which places the failure in the copy alone.
    calls.rename = [](const char* from, const char* to) {
        if (std::string_view(to).ends_with(".bak")) {
            errno = ENOSPC;
            return -1;
        }
        return ::rename(from, to);
    };
    ScopedSystemCalls scoped(std::move(calls));
    log::LogCapture capture;
    ASSERT_TRUE(write_json_atomic(target, sample_state("fr")));
    auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::LogLevel::warning);
    EXPECT_EQ(records[0].target, "korvendil_core::fsutil");
    // The warning names just the last component of the path, and the error by its kind, without
    // the code that a returned error shows.
    EXPECT_EQ(records[0].message, "copie de secours non écrite pour Some(\"settings.json\") : StorageFull");
    EXPECT_EQ(entries_of(dir.path()), std::set<std::string>{"settings.json"});
}

TEST(WriteJsonAtomic, WrapsAFolderThatCannotBeCreated) {
    TempDir dir;
    // A regular file holds the name of the folder to create, so mkdir answers EEXIST, which is 17.
    // The message has its own context, which tells this step from the saving itself.
    write_file(dir / "config", "a file where the folder should be");
    auto written = write_json_atomic(dir / "config/settings.json", sample_state("fr"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::io);
    EXPECT_EQ(written.error().message, "création du dossier de configuration : AlreadyExists (code 17)");
}

TEST(WriteJsonAtomic, ReportsAFullDiskAndKeepsTheOldFiles) {
    TempDir dir;
    // 16k is four pages of 4 KiB. The small state and its copy take one each, so two pages, 8192
    // bytes, remain for a text of over 40000 and the write runs out of space partway.
    test::TmpfsMount volume(dir / "small", "size=16k");
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    fs::path target = volume.path() / "settings.json";
    ASSERT_TRUE(write_json_atomic(target, sample_state("fr")));
    std::string old_main = read_file(target);

    auto written = write_json_atomic(target, sample_state(std::string(40000, 'x')));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::disk_space);
    EXPECT_EQ(written.error().message, "enregistrement de l'état local : StorageFull (code 28)");
    EXPECT_EQ(read_file(target), old_main);
    EXPECT_EQ(read_file(volume.path() / "settings.json.bak"), old_main);
    // The partial temporary must be gone too, or it would keep the small volume full.
    EXPECT_EQ(entries_of(volume.path()), (std::set<std::string>{"settings.json", "settings.json.bak"}));
}

TEST(WriteJsonAtomic, AFullDiskForTheBackupStillSavesTheMainFile) {
    TempDir dir;
    test::TmpfsMount volume(dir / "small", "size=12k");  // three pages
    if (!volume.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    fs::path target = volume.path() / "library.json";
    log::LogCapture capture;
    auto value = sample_state(std::string(6000, 'x'));  // two pages: the copy does not fit
    // The main temporary becomes the target by a rename, so its two pages stay in use; the copy
    // needs two more and finds one.
    ASSERT_TRUE(write_json_atomic(target, value));
    auto parsed = json::parse_json(read_file(target));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(json::json_values_equal(*parsed, value));
    EXPECT_TRUE(capture.contains(log::LogLevel::warning,
                                 "copie de secours non écrite pour Some(\"library.json\") : StorageFull"));
    EXPECT_EQ(entries_of(volume.path()), std::set<std::string>{"library.json"});
}

// Root passes over permission bits, so the write has to run in a child with another user's rights.
// Replacing a file by rename needs write access to its folder, not to the file, and that is what
// mode 0555 takes away.
TEST(WriteFileAtomic, ReportsPermissionDeniedToAnUnprivilegedUser) {
    if (!test::can_drop_privileges()) GTEST_SKIP() << "needs root to start an unprivileged child";
    TempDir dir;
    fs::create_directory(dir / "locked");
    write_file(dir / "locked/state.json", "old");
    test::give_to_nobody(dir.path());
    ::chmod((dir / "locked").c_str(), 0555);
    // The child's verdict comes back only as its exit status, since a failed expectation inside it
    // would not reach this process: 0 is the expected refusal, 1 a write that succeeded, 2 another
    // error.
    int status = test::run_as_nobody([&] {
        auto written = write_file_atomic(dir / "locked/state.json", "new");
        if (written) return 1;
        return written.error().kind == errors::IoErrorKind::PermissionDenied ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(dir / "locked/state.json"), "old");
}

}  // namespace
}  // namespace korvendil::fsutil
