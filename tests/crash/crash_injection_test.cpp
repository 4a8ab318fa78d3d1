// Crash injection over the whole install: a child process runs a real engine
// that installs or updates the test game from the test service, and is killed
// with SIGKILL at a random moment of a chosen stage. A fresh engine then
// starts on the same folders, and what it leaves must be one whole version,
// named alike by library.json and the install record, with nothing half-done
// left behind and the task paused.
//
// KV_CRASH_KILLS sets the number of kills (60 by default; the soak script
// asks for 1000).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "engine/install/sweeps.hpp"
#include "engine/layout.hpp"
#include "engine_start/start_engine.hpp"
#include "fsutil/sha256.hpp"
#include "json/json.hpp"
#include "manifest/base64.hpp"
#include "service/release_builder.hpp"
#include "service/test_service.hpp"
#include "store/library.hpp"
#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace korvendil::crash_test {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

constexpr std::array<std::string_view, 5> kStages = {"download", "verify", "extract", "swap", "record"};
// How long after entering a stage a kill may land, in microseconds: about
// the length of the stage for this test game.
constexpr std::array<int, 5> kStageSpanUs = {40000, 4000, 20000, 5000, 12000};

using FileDigests = std::map<std::string, std::string>;  // relative path to hex SHA-256

FileDigests digests_of(const fs::path& folder) {
    FileDigests digests;
    if (!fs::exists(folder)) return digests;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = read_file(entry.path());
        fsutil::Sha256 digest;
        digest.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        digests.emplace(fs::relative(entry.path(), folder).generic_string(), fsutil::hex_digest(*digest.finish()));
    }
    return digests;
}

// The install record's files as the same map; none when it does not read.
std::optional<FileDigests> record_digests(const fs::path& record, std::string& release_id) {
    auto document = json::parse_json(read_file(record));
    if (!document) return std::nullopt;
    release_id = json::copy_json_str(*document, "release_id").value_or("");
    FileDigests digests;
    const auto* files = json::get_json_field(*document, "files");
    if (!files || !files->as_array()) return std::nullopt;
    for (const auto& file : *files->as_array()) {
        const auto& items = *file.as_array();
        digests.emplace(*items[0].as_string(), *items[2].as_string());
    }
    return digests;
}

std::string keyring_text(const manifest::Keyring& keyring) {
    json::JsonValue::Array keys;
    for (const auto& key : keyring.trusted_keys) {
        const std::string raw(reinterpret_cast<const char*>(key.public_key.data()), key.public_key.size());
        keys.push_back(json::make_json_object({{"key_id", json::make_json_string(key.key_id)},
                                               {"public_key", json::make_json_string(manifest::encode_base64(raw))}}));
    }
    return json::to_json_text(json::json_array(std::move(keys)));
}

// A running child with its standard output on a pipe.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
};

Child spawn_child(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    child.out = ::fdopen(fds[0], "r");
    return child;
}

int wait_child(Child& child) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (child.out) ::fclose(child.out);
    child.out = nullptr;
    return status;
}

std::optional<std::size_t> stage_index(std::string_view line) {
    for (std::size_t i = 0; i < kStages.size(); ++i)
        if (kStages[i] == line) return i;
    return std::nullopt;
}

class CrashInjectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        certificates_ = new test_service::TestCertificates();
        ASSERT_EQ(test_service::make_test_certificates(dir_->path(), *certificates_), "");
        service_ = test_service::TestService::start(*certificates_).release();
        ASSERT_NE(service_, nullptr);
        builder_ = new test_service::ReleaseBuilder(KV_TEST_GAME);
        write_file(dir_->path() / "keyring.json", keyring_text(builder_->keyring()));
        old_ = new test_service::BuiltRelease(publish(1, "1.0.0", 1));
        new_ = new test_service::BuiltRelease(publish(2, "2.0.0", 2));
    }
    static void TearDownTestSuite() {
        delete new_;
        delete old_;
        delete builder_;
        delete service_;
        delete certificates_;
        delete dir_;
    }

    // A release with a few megabytes of data that do not compress, so that
    // every stage lasts long enough to be hit.
    static test_service::BuiltRelease publish(std::uint64_t n, std::string version, std::uint64_t revision) {
        test_service::ReleaseSpec spec;
        spec.release_id = test_service::test_release_id(n);
        spec.version = version;
        spec.revision = revision;
        spec.behaviour = "exit=0\nversion=" + version + "\n";
        std::mt19937_64 random(n);
        std::string noise(3 << 20, '\0');
        for (auto& c : noise) c = static_cast<char>(random());
        spec.extra_files = {{"data/monde.bin", noise, true, false},
                            {"data/version.txt", version + "\n", true, false},
                            {"data/niveaux/" + version + ".lvl", std::string(50000, 'v'), true, false}};
        auto built = builder_->build(spec);
        service_->add_file(built.release_id + ".zip", built.archive, "\"" + built.sha256.substr(0, 16) + "\"");
        return built;
    }

    static fs::path release_file(const test_service::BuiltRelease& built) {
        const fs::path path = dir_->path() / (built.release_id + ".json");
        auto release = json::make_json_object({
            {"game_id", json::make_json_string(built.game_id)},
            {"id", json::make_json_string(built.release_id)},
            {"version", json::make_json_string(built.version)},
            {"revision", json::json_uint(built.revision)},
            {"size", json::json_uint(built.archive.size())},
            {"unpacked_size", json::json_uint(built.unpacked_size)},
            {"download_url", json::make_json_string(service_->origin() + "/files/" + built.release_id + ".zip")},
            {"manifest", json::make_json_string(built.manifest)},
            {"signature", json::make_json_string(built.signature)},
            {"key_id", json::make_json_string(built.key_id)},
        });
        write_file(path, json::to_json_text(release));
        return path;
    }

    static Child run_child(const fs::path& home, const test_service::BuiltRelease& built) {
        return spawn_child({KV_CRASH_CHILD, home.string(), service_->origin(), certificates_->ca_file.string(),
                            (dir_->path() / "keyring.json").string(), release_file(built).string()});
    }

    // Runs the child to its end; true when it installed the release.
    static bool run_to_end(const fs::path& home, const test_service::BuiltRelease& built) {
        Child child = run_child(home, built);
        char line[64];
        while (child.out && std::fgets(line, sizeof line, child.out) != nullptr) {
        }
        const int status = wait_child(child);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline test_service::TestCertificates* certificates_ = nullptr;
    static inline test_service::TestService* service_ = nullptr;
    static inline test_service::ReleaseBuilder* builder_ = nullptr;
    static inline test_service::BuiltRelease* old_ = nullptr;
    static inline test_service::BuiltRelease* new_ = nullptr;
};

// What recovery left, checked against the two whole versions.
void check_recovered(const fs::path& home, bool update, const std::map<std::string, FileDigests>& versions,
                     const std::string& what) {
    SCOPED_TRACE(what);
    const fs::path root = home / "data";
    const fs::path config = home / "config";
    engine_start::StartOptions options;
    options.environment = [](const char*) { return std::optional<std::string>(); };
    options.start_threads = false;
    engine::EngineConfig engine_config;
    engine_config.data_dir = root;
    engine_config.config_dir = config;
    engine_config.cache_dir = home / "cache";
    engine_config.logs_dir = home / "logs";
    engine_config.base_url = "https://127.0.0.1:9";
    engine_config.origin = engine_config.base_url;
    engine_config.launcher_version = "1.4.0";
    engine_config.updater_target = "linux";
    auto engine = engine_start::start_engine(std::move(engine_config), nullptr, {}, std::move(options));
    auto state = engine->lock();

    // Nothing half-done is left.
    EXPECT_TRUE(test::entries_of(engine::staging_dir(root)).empty());
    EXPECT_TRUE(test::entries_of(engine::trash_dir(root)).empty());
    EXPECT_TRUE(test::entries_of(engine::journal_dir(config)).empty());
    for (const auto& folder : {config, config / "installs", home / "cache"}) {
        for (const auto& name : test::entries_of(folder)) EXPECT_FALSE(engine::is_atomic_write_temporary(name)) << name;
    }

    // One whole version, named alike by library.json and the install record.
    const FileDigests on_disk = digests_of(root / "Games" / "lanterne");
    auto library = store::read_library_file(config / "library.json");
    const auto* listed = library.is_loaded() && library.value()->games.contains("lanterne")
                             ? &library.value()->games.at("lanterne")
                             : nullptr;
    EXPECT_EQ(listed != nullptr, state->library.games.contains("lanterne"));
    const fs::path record = engine::install_record_path(config, "lanterne");
    if (listed) {
        ASSERT_TRUE(versions.contains(listed->release_id)) << listed->release_id;
        EXPECT_EQ(on_disk, versions.at(listed->release_id));
        std::string record_release;
        auto recorded = record_digests(record, record_release);
        if (recorded) {
            EXPECT_EQ(record_release, listed->release_id);
            EXPECT_EQ(*recorded, versions.at(listed->release_id));
        } else {
            // A record written for a version that was then undone is dropped,
            // and the game is offered a repair.
            EXPECT_TRUE(state->broken.contains("lanterne"));
        }
    } else {
        EXPECT_FALSE(update) << "an update lost the installed game";
        EXPECT_TRUE(on_disk.empty() || on_disk == versions.begin()->second);
        EXPECT_FALSE(fs::exists(record));
    }

    // The manual task comes back paused.
    if (const auto* task = engine::find_task(*state, "lanterne")) {
        EXPECT_EQ(task->phase, "paused");
    }
}

TEST_F(CrashInjectionTest, AKillAtAnyStageLeavesOneWholeVersionAfterTheNextStart) {
    const char* wanted = std::getenv("KV_CRASH_KILLS");
    const int kills_wanted = wanted ? std::max(1, std::atoi(wanted)) : 60;

    // The two whole versions, as an uninterrupted install and update leave them.
    const fs::path installed = dir_->path() / "installed-old";
    ASSERT_TRUE(run_to_end(installed, *old_));
    const fs::path updated = dir_->path() / "installed-new";
    fs::copy(installed, updated, fs::copy_options::recursive);
    ASSERT_TRUE(run_to_end(updated, *new_));
    const FileDigests old_files = digests_of(installed / "data" / "Games" / "lanterne");
    const FileDigests new_files = digests_of(updated / "data" / "Games" / "lanterne");
    ASSERT_FALSE(old_files.empty());
    ASSERT_NE(old_files, new_files);

    std::mt19937 random(std::random_device{}());
    std::map<std::string, int> kills_per_stage;
    int kills = 0;
    int rounds = 0;
    while (kills < kills_wanted && rounds < kills_wanted * 4) {
        const bool update = (rounds % 2) == 1;
        const std::size_t target = static_cast<std::size_t>(rounds / 2) % kStages.size();
        ++rounds;
        const fs::path home = dir_->path() / ("round-" + std::to_string(rounds));
        if (update) fs::copy(installed, home, fs::copy_options::recursive);

        Child child = run_child(home, update ? *new_ : *old_);
        ASSERT_GT(child.pid, 0);
        std::string last;
        bool killed = false;
        char line[64];
        while (std::fgets(line, sizeof line, child.out) != nullptr) {
            std::string stage(line);
            if (!stage.empty() && stage.back() == '\n') stage.pop_back();
            auto index = stage_index(stage);
            if (!index) continue;
            last = stage;
            if (*index < target) continue;
            std::uniform_int_distribution<int> delay(0, kStageSpanUs[target]);
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
            killed = ::kill(child.pid, SIGKILL) == 0;
            break;
        }
        const int status = wait_child(child);
        killed = killed && WIFSIGNALED(status);
        if (killed) {
            ++kills;
            ++kills_per_stage[last];
        }
        const std::map<std::string, FileDigests> versions =
            update ? std::map<std::string, FileDigests>{{old_->release_id, old_files}, {new_->release_id, new_files}}
                   : std::map<std::string, FileDigests>{{old_->release_id, old_files}};
        check_recovered(home, update, versions,
                        fmt::format("round {} ({}, aimed at {}, last stage {}, {})", rounds,
                                    update ? "update" : "install", kStages[target], last,
                                    killed ? "killed" : "not killed"));
        fs::remove_all(home);
        if (HasFatalFailure()) return;
    }

    std::string report = fmt::format("{} kills in {} rounds:", kills, rounds);
    for (const auto stage : kStages) report += fmt::format(" {} {}", stage, kills_per_stage[std::string(stage)]);
    std::printf("%s\n", report.c_str());
    EXPECT_GE(kills, kills_wanted);
    for (const auto stage : kStages) EXPECT_GT(kills_per_stage[std::string(stage)], 0) << stage;
}

}  // namespace
}  // namespace korvendil::crash_test
