// A launcher killed while it saves a state file must find the previous file
// intact at the next start. The child process below is killed by a hook in
// place of the rename that would put the new file in place.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fsutil/atomic_write.hpp"
#include "fsutil/system_calls.hpp"
#include "log/log.hpp"
#include "store/load_rule.hpp"
#include "store/settings.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::store {
namespace {

using test::read_file;
using test::TempDir;

// Runs `write` in a child process that is killed right before its rename onto
// `kill_at`, the new bytes being flushed to their temporary file; returns
// whether the child died of SIGKILL.
template <typename Write>
bool killed_while_writing(const std::filesystem::path& kill_at, Write write) {
    pid_t child = ::fork();
    if (child == 0) {
        auto calls = fsutil::real_system_calls();
        auto real_rename = calls.rename;
        calls.rename = [&](const char* from, const char* to) {
            if (std::filesystem::path(to) == kill_at) ::raise(SIGKILL);
            return real_rename(from, to);
        };
        fsutil::ScopedSystemCalls hook(std::move(calls));
        write();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// What the temporary files left beside `name` hold: "<name>.tmp", or
// "<name>.<hex digits>.tmp" when each writer gets a temporary of its own.
std::vector<std::string> temporary_texts(const std::filesystem::path& dir, const std::string& name) {
    auto is_temporary = [&](const std::string& file) {
        if (file == name + ".tmp") return true;
        if (!file.starts_with(name + ".") || !file.ends_with(".tmp") || file.size() <= name.size() + 5) return false;
        std::string_view middle(file.data() + name.size() + 1, file.size() - name.size() - 5);
        return std::all_of(middle.begin(), middle.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    };
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (is_temporary(entry.path().filename().string())) texts.push_back(read_file(entry.path()));
    }
    return texts;
}

// The bytes a state file of these settings holds.
std::string read_file_of(const Settings& settings) {
    std::string text;
    json::serialize_json(settings_json(settings), text, true, 0);
    return text + "\n";
}

TEST(CrashDuringSave, PreviousStateStaysReadable) {
    Settings before{.language = "fr", .auto_update_games = false};
    Settings after{.language = "en", .minimize_on_launch = true};
    clock::FunctionClock clock([] { return std::uint64_t{1}; });

    struct Case {
        const char* killed_at;
        Settings expected;
    } cases[] = {
        {"settings.json", before},      // new text written to the temporary file only
        {"settings.json.bak", after},   // main file replaced, copy not yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.killed_at);
        TempDir dir;
        auto path = dir / "settings.json";
        ASSERT_TRUE(fsutil::write_json_atomic(path, settings_json(before)));
        const std::string previous = read_file(path);

        ASSERT_TRUE(killed_while_writing(dir / c.killed_at,
                                         [&] { (void)fsutil::write_json_atomic(path, settings_json(after)); }));
        // The child did get as far as writing the new text beside the file.
        EXPECT_EQ(temporary_texts(dir.path(), c.killed_at), std::vector<std::string>{read_file_of(after)});

        log::LogCapture logs;
        EXPECT_EQ(load_state_file(path, read_settings_file, default_settings(), clock), c.expected);
        EXPECT_TRUE(logs.records().empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.corrompu-1"));
        if (c.expected == before) {
            EXPECT_EQ(read_file(path), previous);
        }
    }
}

}  // namespace
}  // namespace korvendil::store
