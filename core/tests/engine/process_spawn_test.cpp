// Children as the launcher starts them: exactly the argument list, the
// environment, the working folder and the streams asked for, no descriptor
// or signal state of the launcher, and a program found along the child's own
// PATH. The children are real programs, watched from outside through /proc.
#include "engine/process_spawn.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace korvendil::engine {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

std::string link_text(const std::filesystem::path& link) {
    std::error_code ec;
    return std::filesystem::read_symlink(link, ec).string();
}

std::set<std::string> open_descriptors(pid_t pid) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        names.insert(entry.path().filename().string());
    return names;
}

// Whether the child's descriptors come to be exactly `expected` (within 10 s).
bool settles_on(pid_t pid, const std::set<std::string>& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (open_descriptors(pid) != expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The value of a "Name:\tvalue" line of /proc/<pid>/status.
std::string status_line(pid_t pid, std::string_view name) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find(std::string(name) + ":\t");
    if (at == std::string::npos) return "";
    const auto start = at + name.size() + 2;
    return status.substr(start, status.find('\n', start) - start);
}

// The spawn returns once the child's exec has begun; its argument list shows
// once the new program is set up, after its descriptors and signals were
// handled. Polls for that (at most 10 s).
void wait_until_running(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file("/proc/" + std::to_string(pid) + "/cmdline").empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Polls a real child until it has ended (at most 10 s); none when it did not.
std::optional<ChildHandle::Exit> wait_for_end(ChildProcess& child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto ended = child.try_wait()) return ended;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

void write_program(const std::filesystem::path& path, std::string_view script, mode_t mode = 0755) {
    write_file(path, script);
    ::chmod(path.c_str(), mode);
}

// Launcher-side state a child must not inherit: a descriptor without
// close-on-exec, a blocked signal and an ignored one. Undone when it goes.
class LeakyLauncherState {
public:
    LeakyLauncherState() {
        fd_ = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &block, &old_mask_);
        old_usr2_ = std::signal(SIGUSR2, SIG_IGN);
    }
    ~LeakyLauncherState() {
        std::signal(SIGUSR2, old_usr2_);
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    sigset_t old_mask_{};
    void (*old_usr2_)(int) = SIG_DFL;
};

TEST(SpawnProcess, ChildGetsExactlyItsCommandAndNothingOfTheLauncher) {
    TempDir dir;
    LeakyLauncherState leaky;
    ASSERT_GE(leaky.fd(), 3);

    ChildCommand command{
        .program = "sleep",
        .arguments = {"30"},
        .working_dir = dir.path(),
        .streams = StandardStreams::null_device,
        .environment = {{"KV_ONE", "un"}, {"PATH", "/usr/bin:/bin"}, {"KV_EMPTY", ""}},
    };
    auto started = spawn_process(command);
    ASSERT_TRUE(started.has_value()) << errors::io_error_description(started.error());
    ChildProcess& child = **started;
    const std::string proc = "/proc/" + std::to_string(child.pid());
    wait_until_running(child.pid());

    EXPECT_EQ(read_file(proc + "/cmdline"), std::string("sleep\0" "30\0", 9));
    EXPECT_EQ(read_file(proc + "/environ"), std::string("KV_ONE=un\0PATH=/usr/bin:/bin\0KV_EMPTY=\0", 39));
    EXPECT_EQ(link_text(proc + "/cwd"), dir.path().string());
    // The program may open files of its own while it starts; a descriptor
    // it inherited would stay.
    EXPECT_TRUE(settles_on(child.pid(), {"0", "1", "2"})) << "descriptors of the launcher inherited";
    for (const char* stream : {"/fd/0", "/fd/1", "/fd/2"}) EXPECT_EQ(link_text(proc + stream), "/dev/null") << stream;
    EXPECT_EQ(status_line(child.pid(), "SigBlk"), "0000000000000000");
    EXPECT_EQ(status_line(child.pid(), "SigIgn"), "0000000000000000");

    ::kill(child.pid(), SIGKILL);
    auto ended = wait_for_end(child);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->code, 137);
    // Once reaped the pid is no longer this handle's: no second answer.
    EXPECT_FALSE(child.try_wait().has_value());
}

TEST(SpawnProcess, InheritedStreamsAreTheLaunchersOwn) {
    ChildCommand command{.program = "/bin/sleep", .arguments = {"30"}, .environment = {}};
    auto started = spawn_process(command);
    ASSERT_TRUE(started.has_value());
    ChildProcess& child = **started;
    const std::string proc = "/proc/" + std::to_string(child.pid());
    wait_until_running(child.pid());
    for (const char* stream : {"/fd/0", "/fd/1", "/fd/2"})
        EXPECT_EQ(link_text(proc + stream), link_text(std::string("/proc/self") + stream)) << stream;
    EXPECT_EQ(link_text(proc + "/cwd"), std::filesystem::current_path().string());
    ::kill(child.pid(), SIGKILL);
    EXPECT_TRUE(wait_for_end(child).has_value());
}

TEST(SpawnProcess, ExitCodeIsTheStatusOr128PlusTheSignal) {
    struct Case {
        const char* script;
        std::int32_t code;
    };
    for (const auto& c : {Case{"exit 0", 0}, Case{"exit 1", 1}, Case{"exit 200", 200}, Case{"kill -TERM $$", 143},
                          Case{"kill -SEGV $$", 139}, Case{"kill -KILL $$", 137}}) {
        auto started = spawn_process({.program = "/bin/sh", .arguments = {"-c", c.script}, .environment = {}});
        ASSERT_TRUE(started.has_value()) << c.script;
        auto ended = wait_for_end(**started);
        ASSERT_TRUE(ended.has_value()) << c.script;
        EXPECT_EQ(ended->code, c.code) << c.script;
    }
}

TEST(SpawnProcess, BareNameIsLookedUpAlongTheChildsPath) {
    TempDir dir;
    write_program(dir / "locked" / "kv-probe", "#!/bin/sh\nexit 5\n", 0644);
    write_program(dir / "found" / "kv-probe", "#!/bin/sh\nexit 7\n");
    const std::string locked = (dir / "locked").string();
    const std::string found = (dir / "found").string();

    struct Case {
        std::string path;
        std::optional<std::int32_t> code;        // when it starts
        errors::IoErrorKind error = errors::IoErrorKind::Other;  // when it does not
    };
    const Case cases[] = {
        {"/nowhere:" + found, 7},
        {locked + ":" + found, 7},  // a file that cannot run is passed over
        {"/nowhere:" + locked, std::nullopt, errors::IoErrorKind::PermissionDenied},
        {"/nowhere:/usr/bin", std::nullopt, errors::IoErrorKind::NotFound},
    };
    for (const auto& c : cases) {
        auto started = spawn_process({.program = "kv-probe", .arguments = {}, .environment = {{"PATH", c.path}}});
        if (c.code) {
            ASSERT_TRUE(started.has_value()) << c.path;
            auto ended = wait_for_end(**started);
            ASSERT_TRUE(ended.has_value());
            EXPECT_EQ(ended->code, c.code) << c.path;
        } else {
            ASSERT_FALSE(started.has_value()) << c.path;
            EXPECT_EQ(started.error().kind, c.error) << c.path;
        }
    }
}

TEST(SpawnProcess, RefusesWhatTheSystemWouldCutShort) {
    using Kind = errors::IoErrorKind;
    EXPECT_EQ(spawn_process({.program = "", .environment = {}}).error().kind, Kind::NotFound);
    EXPECT_EQ(spawn_process({.program = "/bin/true", .arguments = {std::string("a\0b", 3)}, .environment = {}})
                  .error()
                  .kind,
              Kind::InvalidInput);
    EXPECT_EQ(spawn_process({.program = "/bin/true", .environment = {{"A=B", "c"}}}).error().kind, Kind::InvalidInput);
    EXPECT_EQ(spawn_process({.program = "/bin/true", .working_dir = "/nowhere/at/all", .environment = {}}).error().kind,
              Kind::NotFound);
}

TEST(ProgramCandidates, FollowThePathListInOrder) {
    struct Case {
        std::string_view program;
        std::optional<std::string_view> path;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"xdg-open", "/a:/b", {"/a/xdg-open", "/b/xdg-open"}},
        {"xdg-open", "/a::/b:", {"/a/xdg-open", "xdg-open", "/b/xdg-open", "xdg-open"}},
        {"xdg-open", std::nullopt, {"/bin/xdg-open", "/usr/bin/xdg-open"}},
        {"xdg-open", "", {"xdg-open"}},
        {"/usr/bin/game", "/a", {"/usr/bin/game"}},
        {"bin/game", "/a", {"bin/game"}},
    };
    for (const auto& c : cases) EXPECT_EQ(program_candidates(c.program, c.path), c.expected) << c.program;
}

TEST(Environment, SnapshotKeepsTheProcessEnvironmentInOrder) {
    const Environment environment = snapshot_environment();
    ASSERT_FALSE(environment.empty());
    const char* path = std::getenv("PATH");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(environment_value(environment, "PATH"), std::string_view(path));
    EXPECT_EQ(environment_value({{"A", "1"}, {"A", "2"}}, "A"), "1");
    EXPECT_EQ(environment_value({{"A", "1"}}, "B"), std::nullopt);
}

}  // namespace
}  // namespace korvendil::engine
