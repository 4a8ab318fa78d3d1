/*
 * Starts a child with posix_spawn and collects its exit status with waitpid. spawn_process first
 * refuses text that could not reach the child unchanged, then fills a SpawnAttributes (signals)
 * and a SpawnActions (streams, folder, descriptors), lays out argv and envp, and tries the paths
 * from program_candidates in turn until one starts. The ChildProcess it returns holds the pid and
 * a flag telling that the pid was waited for; once the flag is set, neither wait method hands that
 * number to the kernel again.
 */
#include "engine/process_spawn.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace korvendil::engine {

namespace {

// The search list a bare name gets when the child has no PATH, as the C
// library's own lookup uses it.
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

// Every signal number, the two the C library keeps for its threads (32 and
// 33) included: `sigfillset` leaves those out, and the spawn would then start
// the child with them ignored, a state that survives exec.
sigset_t every_signal() {
    sigset_t all;
    sigemptyset(&all);
    auto* words = reinterpret_cast<unsigned long*>(&all);
    constexpr std::size_t kBits = 8 * sizeof(unsigned long);
    // Signal n is bit n - 1 of the set, seen as an array of unsigned long. With 64-bit words,
    // signal 33 is bit 32 of word 0. The layout is the C library's own, so this must be checked
    // again on another platform.
    for (std::size_t signal = 1; signal < static_cast<std::size_t>(NSIG); ++signal)
        words[(signal - 1) / kBits] |= 1UL << ((signal - 1) % kBits);
    return all;
}

// Owns one posix_spawnattr_t. It is destroyed only if its init succeeded, and copying is off
// because two owners would destroy the same attributes twice.
class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // An empty signal mask and every signal at its default disposition.
    int reset_signals() {
        // The constructor cannot report a failed init, so it shows up here, before the attributes
        // are used.
        if (!ok_) return ENOMEM;
        sigset_t none;
        sigemptyset(&none);
        const sigset_t all = every_signal();
        // The posix_spawn family returns the error number instead of setting errno, so `e` is what
        // gets passed on.
        if (int e = ::posix_spawnattr_setsigmask(&attr_, &none); e != 0) return e;
        if (int e = ::posix_spawnattr_setsigdefault(&attr_, &all); e != 0) return e;
        // The two calls above only store the sets; without these flags posix_spawn would ignore
        // both.
        return ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

class SpawnActions {
public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    // The child's streams, working folder, and no other descriptor.
    int prepare(const ChildCommand& command) {
        // The child carries out the actions in the order they are added here, before the exec. The
        // folder change therefore already applies when a relative program path is resolved.
        if (!ok_) return ENOMEM;
        if (command.streams == StandardStreams::null_device) {
            if (int e = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0); e != 0) return e;
            if (int e = ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0); e != 0) return e;
            if (int e = ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0); e != 0) return e;
        }
        if (command.working_dir) {
            if (int e = ::posix_spawn_file_actions_addchdir_np(&actions_, command.working_dir->c_str()); e != 0)
                return e;
        }
        // Closes 3 and above in the child, whether or not a descriptor was opened close-on-exec.
        // Streams 0 to 2 stay as inherited or as opened above.
        return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// C strings end at the first NUL, so an argument "a\0b" would reach the child as "a".
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Failures after which the lookup goes on with the next folder of PATH, as
// the C library's own lookup does.
bool try_next_candidate(int error) {
    return error == ENOENT || error == ENOTDIR || error == ESTALE || error == ENODEV || error == ETIMEDOUT ||
           error == EACCES;
}

}  // namespace

Environment snapshot_environment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const auto equals = text.find('=');
        // The split is at the first '=': "A=b=c" gives the name "A" and the value "b=c".
        if (equals == std::string_view::npos) continue;
        environment.push_back({std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))});
    }
    return environment;
}

// The view points into `environment` and is valid only while that environment lives unchanged.
std::optional<std::string_view> environment_value(const Environment& environment, std::string_view name) {
    for (const auto& variable : environment) {
        if (variable.name == name) return variable.value;
    }
    return std::nullopt;
}

// Hands out the exit once: the call that reaps the child returns it, and later calls return
// nothing. The caller must keep the result.
std::optional<ChildHandle::Exit> ChildProcess::try_wait() {
    if (reaped_) return std::nullopt;
    int status = 0;
    pid_t answer;
    do {
        answer = ::waitpid(pid_, &status, WNOHANG);
    } while (answer < 0 && errno == EINTR);
    if (answer != pid_) return std::nullopt;  // still running, or the query failed
    reaped_ = true;
    if (WIFEXITED(status)) return Exit{WEXITSTATUS(status)};
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return Exit{128 + WTERMSIG(status)};
    return Exit{std::nullopt};
}

void ChildProcess::wait() {
    if (reaped_) return;
    int status = 0;
    // Repeats only when a signal interrupted the call. Any other failure also ends the loop and
    // marks the child as reaped, so try_wait gives no exit after this method.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

std::vector<std::string> program_candidates(std::string_view program, std::optional<std::string_view> path_list) {
    if (program.find('/') != std::string_view::npos) return {std::string(program)};
    // An empty PATH differs from a missing one: it stays an empty list and yields the bare name as
    // the single candidate.
    const std::string_view list = path_list.value_or(kDefaultPath);
    std::vector<std::string> candidates;
    std::size_t start = 0;
    while (true) {
        const auto colon = list.find(':', start);
        const auto entry = list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        // For "tool" along "/opt/bin::/usr/bin" this gives "/opt/bin/tool", "tool" and
        // "/usr/bin/tool". A trailing colon adds one more empty entry, hence the bare name again.
        candidates.push_back(entry.empty() ? std::string(program) : std::string(entry) + "/" + std::string(program));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return candidates;
}

IoResult<std::unique_ptr<ChildProcess>> spawn_process(const ChildCommand& command) {
    if (command.program.empty()) return errors::io_error_from(ENOENT);
    bool refused = holds_nul(command.program) || (command.working_dir && holds_nul(command.working_dir->native()));
    for (const auto& argument : command.arguments) refused = refused || holds_nul(argument);
    // A name holding '=' would be split elsewhere by the child: name "A=B" with value "c" reads
    // back as "A" with "B=c".
    for (const auto& variable : command.environment) {
        refused = refused || holds_nul(variable.name) || holds_nul(variable.value) ||
                  variable.name.find('=') != std::string::npos;
    }
    if (refused) return errors::io_error_from(EINVAL);

    SpawnAttributes attributes;
    if (int e = attributes.reset_signals(); e != 0) return errors::io_error_from(e);
    SpawnActions actions;
    if (int e = actions.prepare(command); e != 0) return errors::io_error_from(e);

    std::vector<std::string> env_texts;
    env_texts.reserve(command.environment.size());
    for (const auto& variable : command.environment) env_texts.push_back(variable.name + "=" + variable.value);
    // Pointers are taken only once env_texts is complete, since a growing vector moves its strings
    // and would leave them dangling. The list ends with a null pointer, as exec requires.
    std::vector<char*> envp;
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);

    // posix_spawn wants non-const pointers, so the program and arguments are copied into locals
    // that outlive the loop below.
    std::string argv0 = command.program;
    std::vector<std::string> arguments = command.arguments;
    std::vector<char*> argv{argv0.data()};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int last_error = ENOENT;
    bool denied = false;
    for (const auto& candidate : program_candidates(command.program, environment_value(command.environment, "PATH"))) {
        pid_t pid = -1;
        const int e = ::posix_spawn(&pid, candidate.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
        if (e == 0) return std::make_unique<ChildProcess>(pid);
        // Errors outside the lookup list, such as ENOEXEC, end the search at once instead of being
        // hidden by a later candidate.
        if (!try_next_candidate(e)) return errors::io_error_from(e);
        denied = denied || e == EACCES;
        last_error = e;
    }
    // A denied candidate outweighs later misses: EACCES followed by ENOENT reports EACCES, so a
    // program that exists but cannot be run is not reported as missing.
    return errors::io_error_from(denied ? EACCES : last_error);
}

}  // namespace korvendil::engine
