/*
 * Tests replace_appimage on a shell script standing in for the installed program, so running the
 * file tells which version is on disk: "ancienne" for the old one, "nouvelle" for the new. One
 * test checks a completed replacement, one makes single system calls fail through
 * ScopedSystemCalls, and one kills a forked child at two points. Each directory under test is
 * first filled by installed_appimage.
 */
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fsutil/system_calls.hpp"
#include "testing/temp_dir.hpp"
#include "updater/appimage_install.hpp"
#include "updater_fixture.hpp"

namespace korvendil::updater {
namespace {

namespace fs = std::filesystem;

// A small program standing in for an AppImage: prints its name.
std::string script(std::string_view word) { return "#!/bin/sh\necho " + std::string(word) + "\n"; }

// Error output is merged in, so a file that cannot be executed yields the shell's message instead
// of the expected word. The path is put between single quotes and must not contain one itself.
std::string run_output(const fs::path& program) {
    std::string out;
    FILE* pipe = ::popen(("'" + program.string() + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before being compared.
    std::sort(names.begin(), names.end());
    return names;
}

fs::path installed_appimage(const test::TempDir& dir) {
    const fs::path image = dir / "KORVENDIL.AppImage";
    test::write_file(image, script("ancienne"));
    fs::permissions(image, fs::perms(0755));
    return image;
}

TEST(ReplaceAppImage, PutsTheNewProgramInPlaceRunnableAndLeavesNothingElse) {
    test::TempDir dir;
    const fs::path image = installed_appimage(dir);
    auto replaced = replace_appimage(image, script("nouvelle"));
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
    EXPECT_EQ(run_output(image), "nouvelle\n");
    struct stat info {};
    ASSERT_EQ(::stat(image.c_str(), &info), 0);
    // The mask drops the file type but keeps the set-user-ID, set-group-ID and sticky bits, so any
    // mode other than plain 0755 fails.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"KORVENDIL.AppImage"});
}

TEST(ReplaceAppImage, AFailedStepKeepsTheOldProgramAndRemovesTheTemporaryFile) {
    test::TempDir dir;
    const fs::path image = installed_appimage(dir);
    const auto real = fsutil::real_system_calls();
    struct Case {
        const char* name;
        fsutil::SystemCalls calls;
    };
    // Each variant copies the real table and replaces one call, so the other calls still do their
    // true work.
    auto failing_write = real;
    failing_write.write = [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    auto failing_fsync = real;
    failing_fsync.fsync = [](int) {
        errno = EIO;
        return -1;
    };
    auto failing_rename = real;
    failing_rename.rename = [](const char*, const char*) {
        errno = EACCES;
        return -1;
    };
    const Case cases[] = {{"write", failing_write}, {"fsync", failing_fsync}, {"rename", failing_rename}};
    for (const auto& c : cases) {
        fsutil::ScopedSystemCalls scoped(c.calls);
        auto replaced = replace_appimage(image, script("nouvelle"));
        ASSERT_FALSE(replaced.has_value()) << c.name;
        EXPECT_NE(replaced.error().message.find("installation de la mise à jour"), std::string::npos) << c.name;
        EXPECT_EQ(run_output(image), "ancienne\n") << c.name;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"KORVENDIL.AppImage"}) << c.name;
    }
}

TEST(ReplaceAppImage, AKillMidInstallLeavesTheOldProgramRunnable) {
    // The child dies inside the write of the package, then just before the rename.
    for (const char* point : {"write", "rename"}) {
        test::TempDir dir;
        const fs::path image = installed_appimage(dir);
        // The script takes 24 bytes and the 1,048,576 '#' after it form a shell comment, so the
        // package stays runnable but is far larger than the 4096 bytes the child lets through.
        const std::string package = script("nouvelle") + std::string(1 << 20, '#');
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto calls = fsutil::real_system_calls();
            const std::string where = point;
            if (where == "write") {
                // `real` is captured by value because calls.write is about to be overwritten with
                // this lambda.
                calls.write = [real = calls.write](int fd, const void* data, std::size_t size) -> ssize_t {
                    (void)real(fd, data, std::min<std::size_t>(size, 4096));
                    ::raise(SIGKILL);
                    return -1;
                };
            } else {
                calls.rename = [](const char*, const char*) {
                    ::raise(SIGKILL);
                    return -1;
                };
            }
            fsutil::ScopedSystemCalls scoped(calls);
            (void)replace_appimage(image, package);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that never reached the chosen call would leave through _exit(0) and fail here.
        // The directory is not compared as in the test above, since SIGKILL gives a process no
        // chance to remove its temporary file.
        ASSERT_TRUE(WIFSIGNALED(status)) << point;
        EXPECT_EQ(run_output(image), "ancienne\n") << point;
    }
}

}  // namespace
}  // namespace korvendil::updater
