// Crash injection over the install, the update and the library move: a child
// process runs a real engine that installs or updates the test game from the
// test service, or moves the library to another folder on the same volume or
// on a tmpfs of its own, and is killed with SIGKILL after a random delay (in
// microseconds) from the start of a chosen install stage or of the move. A
// fresh engine then starts on the same folders, and what it leaves must be
// one whole version where library.json points, named alike by the install
// record, that starts, with no other copy of the game, nothing half-done or
// temporary left behind and the task paused; and the next update or move
// must then succeed.
//
// KV_CRASH_KILLS sets the number of kills (60 by default; the soak script
// asks for 1000), KV_CRASH_SEED the seed of the delays (printed either way).
#include <fcntl.h>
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
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "engine/install/sweeps.hpp"
#include "engine/layout.hpp"
#include "engine/play/launch.hpp"
#include "engine/play/sessions.hpp"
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

// What a round does before its kill.
enum class Action { install, update, move, move_across_volumes };
constexpr std::array<std::string_view, 4> kActionNames = {"install", "update", "move", "move-volumes"};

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

// The line a child prints, without its line feed; none at the end of its output.
std::optional<std::string> next_line(Child& child) {
    char line[128];
    if (!child.out || std::fgets(line, sizeof line, child.out) == nullptr) return std::nullopt;
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A copy of a home whose library.json names the games and roots in the copy.
void copy_home(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
    auto loaded = store::read_library_file(to / "config" / "library.json");
    ASSERT_TRUE(loaded.is_loaded());
    store::LibraryFile library = *loaded.value();
    auto moved = [&](const fs::path& path) { return to / fs::relative(path, from); };
    for (auto& root : library.roots) root = moved(root);
    for (auto& [id, game] : library.games) game.install_dir = moved(game.install_dir);
    ASSERT_TRUE(store::write_library_file(to / "config", library));
}

// Where a killed move stood, read from what it left before a fresh start:
// the step of its journal, else whether library.json already named the new
// root ("after") or not ("before").
std::string move_stage_of(const fs::path& home, const fs::path& new_root) {
    const fs::path config = home / "config";
    if (auto journal = json::parse_json(read_file(engine::move_journal_path(config, "lanterne")))) {
        return json::copy_json_str(*journal, "step").value_or("?");
    }
    auto library = store::read_library_file(config / "library.json");
    const bool moved = library.is_loaded() && library.value()->games.contains("lanterne") &&
                       library.value()->games.at("lanterne").install_dir == engine::games_dir(new_root) / "lanterne";
    return moved ? "after" : "before";
}

// What a fresh start must find after a round.
struct Expectation {
    std::vector<fs::path> roots;              // every library root the round used, the data folder first
    std::optional<fs::path> place;            // when set, the only root the game may lie in
    std::map<std::string, FileDigests> versions;  // the releases that may be installed, with their files
    bool installed = false;                   // the game must be installed (an update or a move never loses it)
};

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
        // Another volume for the moves that must copy.
        volume_ = new test::TmpfsMount(dir_->path() / "volume", "size=256m");
    }
    static void TearDownTestSuite() {
        delete volume_;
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

    // The child installing or updating to `built`, or, given a folder, moving
    // the library there.
    static Child run_child(const fs::path& home, const test_service::BuiltRelease& built,
                           const std::optional<fs::path>& move_to = std::nullopt) {
        std::vector<std::string> args{KV_CRASH_CHILD,
                                      home.string(),
                                      service_->origin(),
                                      certificates_->ca_file.string(),
                                      (dir_->path() / "keyring.json").string(),
                                      release_file(built).string()};
        if (move_to) {
            args.emplace_back("move");
            args.push_back(move_to->string());
        }
        return spawn_child(args);
    }

    // Runs the child to its end; true when it installed the release or moved
    // the library.
    static bool run_to_end(const fs::path& home, const test_service::BuiltRelease& built,
                           const std::optional<fs::path>& move_to = std::nullopt) {
        Child child = run_child(home, built, move_to);
        while (next_line(child)) {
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
    static inline test::TmpfsMount* volume_ = nullptr;
};

// Starts the game through the engine and waits for it to end; its exit code.
std::optional<std::int64_t> play_once(engine::Engine& engine, const std::vector<json::JsonValue>& exits,
                                      std::mutex& exits_mutex) {
    // The game says its name on its standard output; not in the test's.
    const int saved_stdout = ::dup(STDOUT_FILENO);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(quiet, STDOUT_FILENO);
    auto launched = engine::launch_game(engine, "lanterne");
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
    ::close(quiet);
    EXPECT_TRUE(launched) << (launched ? "" : launched.error().message);
    if (!launched) return std::nullopt;
    engine::SessionTracker tracker;
    // The game is a real process: wait for the tracker to see it end (at most
    // 30 s, so that a game that hangs fails the test rather than the run).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!engine::session_turn(engine, tracker) || !engine.lock()->running.contains("lanterne")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard lock(exits_mutex);
    if (exits.empty()) return std::nullopt;
    const auto* code = json::get_json_field(exits.back(), "exit_code");
    if (!code || !code->get_if<json::JsonValue::Int>()) return std::nullopt;
    return *code->get_if<json::JsonValue::Int>();
}

// Every entry of the folder whose name an atomic write or a move copy gives.
std::vector<std::string> leftovers_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& name : test::entries_of(folder))
        if (engine::is_atomic_write_temporary(name) || engine::is_move_copy_name(name)) found.push_back(name);
    return found;
}

// What a fresh start leaves after a round, checked against `expected`.
void check_recovered(const fs::path& home, const Expectation& expected, const manifest::Keyring& keyring,
                     const std::string& what) {
    SCOPED_TRACE(what);
    const fs::path root = home / "data";
    const fs::path config = home / "config";
    std::mutex exits_mutex;
    std::vector<json::JsonValue> exits;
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
    engine_config.keyring = keyring;
    auto record_exit = [&](unsigned event, json::JsonValue payload) {
        std::lock_guard lock(exits_mutex);
        if (event == net::kEventGameExited) exits.push_back(std::move(payload));
    };
    auto engine = engine_start::start_engine(std::move(engine_config), nullptr, record_exit, std::move(options));

    // Nothing half-done or temporary is left.
    EXPECT_TRUE(test::entries_of(engine::journal_dir(config)).empty());
    for (const auto& folder : {config, config / "installs", engine::journal_dir(config), home / "cache"}) {
        EXPECT_EQ(leftovers_in(folder), std::vector<std::string>{}) << folder;
    }
    for (const auto& library_root : expected.roots) {
        EXPECT_TRUE(test::entries_of(engine::staging_dir(library_root)).empty()) << library_root;
        EXPECT_TRUE(test::entries_of(engine::trash_dir(library_root)).empty()) << library_root;
        EXPECT_EQ(leftovers_in(engine::games_dir(library_root)), std::vector<std::string>{}) << library_root;
        EXPECT_EQ(leftovers_in(engine::downloads_dir(library_root)), std::vector<std::string>{}) << library_root;
    }

    auto library = store::read_library_file(config / "library.json");
    const auto* listed = library.is_loaded() && library.value()->games.contains("lanterne")
                             ? &library.value()->games.at("lanterne")
                             : nullptr;
    bool broken = false;
    {
        auto state = engine->lock();
        EXPECT_EQ(listed != nullptr, state->library.games.contains("lanterne"));
        if (listed) {
            EXPECT_EQ(state->library.games.at("lanterne").install_dir, listed->install_dir);
        }
        broken = state->broken.contains("lanterne");
        // The manual task comes back paused.
        if (const auto* task = engine::find_task(*state, "lanterne")) {
            EXPECT_EQ(task->phase, "paused");
        }
    }
    const fs::path record = engine::install_record_path(config, "lanterne");
    if (!listed) {
        EXPECT_FALSE(expected.installed) << "the round lost the installed game";
        // A first install cut after its swap leaves its folder unlisted in place,
        // for the next install to replace.
        const FileDigests on_disk = digests_of(engine::games_dir(root) / "lanterne");
        EXPECT_TRUE(on_disk.empty() || on_disk == expected.versions.begin()->second);
        EXPECT_FALSE(fs::exists(record));
        for (const auto& library_root : expected.roots) {
            if (library_root != root) {
                EXPECT_FALSE(fs::exists(engine::games_dir(library_root) / "lanterne"));
            }
        }
        return;
    }

    // One whole version where library.json points, and no other copy.
    ASSERT_TRUE(expected.versions.contains(listed->release_id)) << listed->release_id;
    std::optional<fs::path> place;
    for (const auto& library_root : expected.roots) {
        const fs::path folder = engine::games_dir(library_root) / "lanterne";
        if (listed->install_dir == folder) {
            place = library_root;
            EXPECT_EQ(digests_of(folder), expected.versions.at(listed->release_id)) << folder;
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << "another copy at " << folder;
        }
    }
    ASSERT_TRUE(place) << "library.json names " << listed->install_dir;
    if (expected.place) {
        EXPECT_EQ(*place, *expected.place);
    }
    std::string record_release;
    auto recorded = record_digests(record, record_release);
    ASSERT_TRUE(recorded) << "the install record does not read";
    EXPECT_EQ(record_release, listed->release_id);
    EXPECT_EQ(*recorded, expected.versions.at(listed->release_id));
    EXPECT_FALSE(broken) << "a whole game is shown broken";

    // The game starts.
    EXPECT_EQ(play_once(*engine, exits, exits_mutex), 0);
}

TEST_F(CrashInjectionTest, AKillAtAnyMomentLeavesOneWholeVersionAndTheNextActionSucceeds) {
    const char* wanted = std::getenv("KV_CRASH_KILLS");
    const int kills_wanted = wanted ? std::max(1, std::atoi(wanted)) : 60;
    const char* seed_text = std::getenv("KV_CRASH_SEED");
    const auto seed = seed_text ? static_cast<std::uint32_t>(std::strtoul(seed_text, nullptr, 10))
                                : static_cast<std::uint32_t>(std::random_device{}());
    std::printf("crash injection: seed %u (KV_CRASH_SEED=%u repeats the delays)\n", seed, seed);
    std::fflush(stdout);
    std::mt19937 random(seed);
    const manifest::Keyring keyring = builder_->keyring();

    // The two whole versions, as an uninterrupted install and update leave them.
    const fs::path installed = dir_->path() / "installed-old";
    ASSERT_TRUE(run_to_end(installed, *old_));
    const fs::path updated = dir_->path() / "installed-new";
    copy_home(installed, updated);
    ASSERT_TRUE(run_to_end(updated, *new_));
    const FileDigests old_files = digests_of(installed / "data" / "Games" / "lanterne");
    const FileDigests new_files = digests_of(updated / "data" / "Games" / "lanterne");
    ASSERT_FALSE(old_files.empty());
    ASSERT_NE(old_files, new_files);

    std::vector<Action> actions{Action::install, Action::update, Action::move};
    if (volume_->mounted()) {
        actions.push_back(Action::move_across_volumes);
    } else {
        std::printf("crash injection: mounting a tmpfs is refused here; moves across volumes are skipped\n");
    }
    // Where a move goes for the round: a folder beside the homes, or on the tmpfs.
    auto move_folder = [&](Action action, int round) {
        const fs::path base = action == Action::move_across_volumes ? volume_->path() : dir_->path() / "moves";
        return base / ("round-" + std::to_string(round));
    };

    // How long an uninterrupted move lasts from its start: the kills of a
    // move land at a random moment of that span.
    std::map<Action, int> move_span_us;
    for (const Action action : actions) {
        if (action != Action::move && action != Action::move_across_volumes) continue;
        const fs::path home = dir_->path() / "measure";
        copy_home(installed, home);
        const fs::path folder = move_folder(action, 0);
        Child child = run_child(home, *old_, folder);
        ASSERT_GT(child.pid, 0);
        std::optional<std::chrono::steady_clock::time_point> started, ended;
        while (auto line = next_line(child)) {
            if (*line == "move") started = std::chrono::steady_clock::now();
            if (*line == "done") ended = std::chrono::steady_clock::now();
        }
        const int status = wait_child(child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kActionNames[static_cast<std::size_t>(action)];
        ASSERT_TRUE(started && ended);
        const auto lasted = std::chrono::duration_cast<std::chrono::microseconds>(*ended - *started);
        std::printf("crash injection: an uninterrupted %s lasts %lld µs\n",
                    std::string(kActionNames[static_cast<std::size_t>(action)]).c_str(),
                    static_cast<long long>(lasted.count()));
        std::fflush(stdout);
        move_span_us[action] = std::max(2000, static_cast<int>(lasted.count()));
        fs::remove_all(home);
        fs::remove_all(folder);
    }

    std::map<std::string, std::map<std::string, int>> kills_per_stage;  // action, then stage or step
    int kills = 0;
    int rounds = 0;
    while (kills < kills_wanted && rounds < kills_wanted * 4) {
        const Action action = actions[static_cast<std::size_t>(rounds) % actions.size()];
        const bool moving = action == Action::move || action == Action::move_across_volumes;
        ++rounds;
        const std::string action_name(kActionNames[static_cast<std::size_t>(action)]);
        // An install or update aims at the stage of its action killed least so far.
        std::size_t target = 0;
        if (!moving) {
            auto& counts = kills_per_stage[action_name];
            for (std::size_t i = 1; i < kStages.size(); ++i)
                if (counts[std::string(kStages[i])] < counts[std::string(kStages[target])]) target = i;
        }
        const fs::path home = dir_->path() / ("round-" + std::to_string(rounds));
        if (action != Action::install) copy_home(installed, home);
        const std::optional<fs::path> folder = moving ? std::optional(move_folder(action, rounds)) : std::nullopt;
        const test_service::BuiltRelease& release = action == Action::update ? *new_ : *old_;

        Child child = run_child(home, release, folder);
        ASSERT_GT(child.pid, 0);
        std::string last;
        int delay_us = 0;
        bool killed = false;
        while (auto line = next_line(child)) {
            if (moving) {
                if (*line != "move") continue;
                delay_us = std::uniform_int_distribution<int>(0, move_span_us[action])(random);
            } else {
                auto index = stage_index(*line);
                if (!index) continue;
                last = *line;
                if (*index < target) continue;
                delay_us = std::uniform_int_distribution<int>(0, kStageSpanUs[target])(random);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            killed = ::kill(child.pid, SIGKILL) == 0;
            break;
        }
        const int status = wait_child(child);
        killed = killed && WIFSIGNALED(status);
        const fs::path new_root = folder ? *folder / "KORVENDIL" : home / "data";
        if (moving) last = move_stage_of(home, new_root);
        if (killed) {
            ++kills;
            ++kills_per_stage[action_name][last];
        }

        Expectation expected;
        expected.roots = {home / "data"};
        if (moving) expected.roots.push_back(new_root);
        expected.versions = {{old_->release_id, old_files}};
        if (action == Action::update) expected.versions.emplace(new_->release_id, new_files);
        expected.installed = action != Action::install;
        const std::string what = fmt::format("round {} ({}, aimed at {}, {} µs after, at {}, {})", rounds, action_name,
                                             moving ? "the move" : kStages[target], delay_us, last,
                                             killed ? "killed" : "not killed");
        check_recovered(home, expected, keyring, what);

        // The next update or move succeeds, and leaves the game whole where it went.
        const bool next_done = run_to_end(home, action == Action::install ? *old_ : *new_, folder);
        EXPECT_TRUE(next_done) << what << ": the next " << (moving ? "move" : "update") << " failed";
        Expectation after = expected;
        after.installed = true;
        if (moving) {
            after.place = new_root;
        } else {
            after.versions = action == Action::install ? std::map<std::string, FileDigests>{{old_->release_id, old_files}}
                                                       : std::map<std::string, FileDigests>{{new_->release_id, new_files}};
        }
        check_recovered(home, after, keyring, what + ", after the next action");
        fs::remove_all(home);
        if (folder) fs::remove_all(*folder);
        if (HasFatalFailure()) return;
    }

    std::string report = fmt::format("crash injection: {} kills in {} rounds (seed {})", kills, rounds, seed);
    for (const auto& [action_name, stages] : kills_per_stage) {
        report += fmt::format("\n  {}:", action_name);
        for (const auto& [stage, count] : stages) report += fmt::format(" {} {}", stage, count);
    }
    std::printf("%s\n", report.c_str());
    EXPECT_GE(kills, kills_wanted);
    for (const auto action_name : {"install", "update"}) {
        for (const auto stage : kStages) {
            EXPECT_GT(kills_per_stage[action_name][std::string(stage)], 0) << action_name << " " << stage;
        }
    }
    for (const Action action : actions) {
        if (action != Action::move && action != Action::move_across_volumes) continue;
        int moves_killed = 0;
        for (const auto& [stage, count] : kills_per_stage[std::string(kActionNames[static_cast<std::size_t>(action)])])
            moves_killed += count;
        EXPECT_GT(moves_killed, 0) << kActionNames[static_cast<std::size_t>(action)];
    }
}

}  // namespace
}  // namespace korvendil::crash_test
