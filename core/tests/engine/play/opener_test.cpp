// The desktop opener with a fake "xdg-open" first on the child's PATH: a
// script that records its arguments, environment, descriptors and working
// folder, then writes to its standard streams and ends.
#include "engine/play/opener.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

using test::read_file;

constexpr std::string_view kRecorder = R"sh(#!/bin/sh
out="$(dirname "$0")/.."
printf '%s\n' "$#" "$@" > "$out/argv"
env > "$out/env"
pwd > "$out/cwd"
fds=$(for f in /proc/$$/fd/*; do echo "${f##*/} $(readlink "$f")"; done)
printf '%s\n' "$fds" > "$out/fds"
echo "sortie de l'ouvreur"
echo "erreur de l'ouvreur" >&2
echo $$ > "$out/pid.tmp" && mv "$out/pid.tmp" "$out/pid"
)sh";

// Polls until `done` holds (at most 10 s): the opener is a real process.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

TEST(OpenWithSystem, RunsTheOpenerWithOneArgumentACleanEnvironmentAndNoStreams) {
    test::TempDir dir;
    test::write_file(dir / "bin" / "xdg-open", kRecorder);
    ASSERT_EQ(::chmod((dir / "bin" / "xdg-open").c_str(), 0755), 0);
    // A descriptor of the launcher that a child could inherit.
    const int leak = ::open((dir / "launcher-file").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leak, 3);

    const Environment launcher{
        {"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
        {"APPIMAGE", "/home/me/Korvendil.AppImage"},
        {"APPDIR", "/tmp/.mount_kvOpen"},
        {"OWD", "/home/me"},
        {"KORVENDIL_TEST_ACCESS", "jeton-secret"},
        {"LANG", "fr_FR.UTF-8"},
    };
    const std::string target = "--help https://exemple.test/a b";
    ASSERT_TRUE(open_with_system(target, launcher).has_value());
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "pid"); }));
    ::close(leak);

    EXPECT_EQ(read_file(dir / "argv"), "1\n" + target + "\n");
    const std::string env = read_file(dir / "env");
    EXPECT_NE(env.find("LANG=fr_FR.UTF-8\n"), std::string::npos);
    EXPECT_NE(env.find("PATH=" + (dir / "bin").string() + ":/usr/bin:/bin\n"), std::string::npos);
    for (const char* gone : {"APPIMAGE=", "APPDIR=", "OWD=", "KORVENDIL_TEST_ACCESS="})
        EXPECT_EQ(env.find(gone), std::string::npos) << gone;
    EXPECT_EQ(read_file(dir / "cwd"), std::filesystem::current_path().string() + "\n");

    const std::string fds = read_file(dir / "fds");
    for (const char* stream : {"0 /dev/null\n", "1 /dev/null\n", "2 /dev/null\n"})
        EXPECT_NE(fds.find(stream), std::string::npos) << stream << fds;
    EXPECT_EQ(fds.find("launcher-file"), std::string::npos) << fds;

    // Its waiting thread takes its exit status: no zombie stays behind.
    const std::string pid = read_file(dir / "pid");
    const auto proc = std::filesystem::path("/proc") / pid.substr(0, pid.size() - 1);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(proc); })) << "zombie " << proc;
}

TEST(OpenWithSystem, FailsWithNotFoundWithoutAnOpener) {
    test::TempDir dir;
    auto opened = open_with_system("https://exemple.test", {{"PATH", dir.path().string()}});
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, errors::IoErrorKind::NotFound);
}

}  // namespace
}  // namespace korvendil::engine
