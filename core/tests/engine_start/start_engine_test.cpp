// Engine start-up over prepared folders: what each step leaves in the state
// and on disk, its order, and starting and stopping many engines.
#include "engine_start/start_engine.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/install/pipeline_swap.hpp"
#include "engine/layout.hpp"
#include "engine/tasks.hpp"
#include "engine_start/stop_engine.hpp"
#include "json/json.hpp"
#include "net/platform_client.hpp"
#include "net/service_http_client.hpp"
#include "store/library.hpp"
#include "telemetry/context.hpp"
#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::engine_start {
namespace {

namespace fs = std::filesystem;
using test::entries_of;
using test::read_file;
using test::write_file;

constexpr std::uint64_t kNow = 1767225600;  // 2026-01-01T00:00:00Z

// All three readings give the same frozen second, so ages and timestamps computed from this clock
// come out alike in each run. The clock does not advance: code that waits for time to pass needs
// the steady clock instead, as the deadlines of the last test do.
class FixedClock final : public clock::Clock {
public:
    std::uint64_t now() const override { return kNow; }
    std::uint64_t wall_now() const override { return kNow; }
    std::uint64_t unix_now() const override { return kNow; }
};

// Real waiting, cut short: the threads of the engines started below turn
// quickly, so that each stop is seen at once.
class ShortWaiter final : public engine::Waiter {
public:
    bool wait_until_set(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
        // wait_for with a predicate returns what ready() says when the time is up. A caller that
        // asks for 5 seconds gets false after 20 ms if nothing was set, then turns its loop and
        // looks for the stop again; a timeout already under 20 ms is kept.
        return cv.wait_for(lock, std::min(timeout, std::chrono::milliseconds(20)), ready);
    }
    void sleep_for(std::chrono::milliseconds duration) override {
        // A sleep of 100 ms becomes 2 ms, one of 1 ms stays 1 ms.
        std::this_thread::sleep_for(std::min(duration, std::chrono::milliseconds(2)));
    }
};

// Each test gets its own temporary home, with the four launcher folders as siblings below it. The
// helpers only build paths and texts; a folder exists once a test writes into it or an engine
// start creates it, which lets tests decide exactly what a start finds.
class StartEngineTest : public ::testing::Test {
protected:
    engine::EngineConfig config() const {
        engine::EngineConfig c;
        c.data_dir = home_ / "data";
        c.config_dir = home_ / "config";
        c.cache_dir = home_ / "cache";
        c.logs_dir = home_ / "logs";
        // Nothing is expected to listen on this local port, so an engine that does try the network
        // gets a quick failure rather than an answer.
        c.base_url = "https://127.0.0.1:9";
        c.origin = "https://127.0.0.1:9";
        c.launcher_version = "1.4.0";
        c.updater_target = "linux";
        return c;
    }

    // Options for a start that depends on the test alone: system time except for the frozen wall
    // clock, a map in place of the process's variables, an OS release file under the home folder
    // and no threads. Tests that need threads switch them on in the returned value.
    StartOptions options(std::map<std::string, std::string> environment = {}) const {
        StartOptions o;
        o.time = engine::EngineTime::system();
        o.time.wall = std::make_shared<FixedClock>();
        // The map is captured by value because the function outlives this call's argument. A name
        // missing from the map gives nullopt, while a variable set to an empty text is still
        // returned as present; the marker test relies on that difference.
        o.environment = [environment](const char* name) -> std::optional<std::string> {
            auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        };
        o.os_release_files = {home_ / "os-release"};
        o.start_threads = false;
        return o;
    }

    // Starts without an HTTP client. The tests that run the engine's threads call start_engine
    // themselves, so that they can hand one over.
    std::shared_ptr<engine::Engine> start(engine::EngineConfig c, StartOptions o) {
        return start_engine(std::move(c), nullptr, {}, std::move(o));
    }
    std::shared_ptr<engine::Engine> start() { return start(config(), options()); }

    fs::path config_dir() const { return home_ / "config"; }
    fs::path root() const { return home_ / "data"; }

    void write_library(const store::LibraryFile& library) const {
        ASSERT_TRUE(store::write_library_file(config_dir(), library));
    }
    static store::InstalledGame game(const std::string& id, const fs::path& folder, const std::string& release) {
        store::InstalledGame g;
        g.game_id = id;
        g.release_id = release;
        g.version = "1.0.0";
        g.revision = 1;
        g.install_dir = folder;
        g.installed_at = "2026-01-01T00:00:00Z";
        return g;
    }
    // One entry of tasks.json. The values are pasted in without escaping, so ids and phases must
    // hold no quote or backslash. The times are the plain text "x", which shows that a start
    // accepts them as they are.
    static std::string task_json(const std::string& game_id, const std::string& release_id, const std::string& phase,
                                 bool automatic, std::uint64_t bytes_done = 0, std::uint64_t bytes_total = 10) {
        return "{\"game_id\": \"" + game_id + "\", \"release_id\": \"" + release_id +
               "\", \"version\": \"1.0.0\", \"kind\": \"install\", \"phase\": \"" + phase +
               "\", \"bytes_done\": " + std::to_string(bytes_done) + ", \"bytes_total\": " +
               std::to_string(bytes_total) + ", \"error\": null, \"created_at\": \"x\", \"updated_at\": "
               "\"x\", \"auto\": " + (automatic ? "true" : "false") + "}";
    }
    // Doubled braces are fmt's escape for a single one, and the bool is printed as true or false,
    // which makes it valid JSON without quotes.
    static std::string settings_json(std::string_view language, bool usage_stats) {
        return fmt::format("{{\"language\": \"{}\", \"auto_update_games\": true, \"minimize_on_launch\": false, "
                           "\"library_dir\": null, \"usage_stats\": {}}}\n",
                           language, usage_stats);
    }
    // The cached document is stored as text inside the outer object: the body is itself JSON,
    // escaped as a string. Reading it takes two parses, and either one can fail on its own.
    static std::string cached(std::string_view body, std::string_view etag) {
        return json::to_json_text(json::make_json_object(
            {{"etag", json::make_json_string(etag)}, {"body", json::make_json_string(body)}}));
    }

    // A transport towards a closed port: every request fails at once.
    static std::shared_ptr<net::HttpClient> unreachable_client() {
        net::HttpClientSettings settings;
        settings.user_agent = net::make_user_agent("1.4.0", std::nullopt);
        settings.origin = "https://127.0.0.1:9";
        settings.connect_timeout = std::chrono::milliseconds(500);
        auto platform = net::PlatformHttpClient::create(std::move(settings));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return a pointer. Callers test the result with ASSERT_TRUE before they use it.
        EXPECT_TRUE(platform.has_value());
        if (!platform) return nullptr;
        return std::make_shared<net::ServiceHttpClient>(std::move(*platform), "https://127.0.0.1:9");
    }

    test::TempDir dir_;
    // Must stay declared after dir_: members are initialised in the order of declaration, and this
    // one reads dir_.path().
    const fs::path home_ = dir_.path();
};

TEST_F(StartEngineTest, FreshFoldersGiveDefaultsAndTheLauncherFolders) {
    auto engine = start();

    for (const char* folder : {"config", "cache", "cache/images", "logs", "config/installs", "config/journal"}) {
        EXPECT_TRUE(fs::is_directory(home_ / folder)) << folder;
    }
    // A start names the data folder as the default library root but does not create it; the folder
    // checks above cover only the launcher's own folders.
    EXPECT_FALSE(fs::exists(root()));
    auto state = engine->lock();
    EXPECT_EQ(state->library.roots, std::vector<fs::path>{root()});
    EXPECT_TRUE(state->tasks.empty());
    EXPECT_EQ(state->catalog, nullptr);
    EXPECT_FALSE(state->catalog_source.has_value());
    EXPECT_FALSE(state->presence_key.has_value());
    EXPECT_FALSE(state->shutdown);
    // The empty list is written out as well, so the task file exists after the very first start.
    EXPECT_EQ(read_file(config_dir() / "tasks.json"), "[]\n");
}

TEST_F(StartEngineTest, DamagedStateFilesFallBackToTheirCopyOrToDefaultsAndAreSetAside) {
    // Cut in the middle of a value, as after an interrupted write. The valid copy beside it
    // differs from the defaults in usage_stats, which proves that the copy was read. tasks.json
    // gets no copy and so has to end up empty.
    write_file(config_dir() / "settings.json", "{\"language\": ");
    write_file(config_dir() / "settings.json.bak", settings_json("en", false));
    write_file(config_dir() / "tasks.json", "not json");
    write_file(config_dir() / "presence.json", "{\"key\": \"too-short\"}");

    auto engine = start();

    auto state = engine->lock();
    EXPECT_EQ(state->settings.language, "en");
    EXPECT_FALSE(state->settings.usage_stats);
    EXPECT_TRUE(state->tasks.empty());
    EXPECT_FALSE(state->presence_key.has_value());
    bool set_aside = false;
    // The name continues after the prefix with a part the test does not predict, so the folder is
    // searched instead of checking one path.
    for (const auto& name : entries_of(config_dir())) set_aside |= name.starts_with("tasks.json.corrompu-");
    EXPECT_TRUE(set_aside);
}

TEST_F(StartEngineTest, GamesOfAnOldStorePackageThatAreGoneLeaveTheLibrary) {
    fs::create_directories(home_ / "kept" / "WindowsApps" / "present");
    store::LibraryFile library;
    // A game leaves only if its folder is missing and a whole path component equals WindowsApps in
    // either case. "gone" and "gone-lower" meet both conditions; "present" still has its folder,
    // "elsewhere" lies under no such component, and "suffix" sits under WindowsApps2, which is a
    // different name. Three of the five stay.
    library.games.emplace("gone", game("gone", home_ / "missing" / "WindowsApps" / "gone", "R1"));
    library.games.emplace("gone-lower", game("gone-lower", home_ / "missing" / "windowsapps" / "g", "R1"));
    library.games.emplace("present", game("present", home_ / "kept" / "WindowsApps" / "present", "R1"));
    library.games.emplace("elsewhere", game("elsewhere", home_ / "missing" / "Games" / "elsewhere", "R1"));
    library.games.emplace("suffix", game("suffix", home_ / "missing" / "WindowsApps2" / "suffix", "R1"));
    write_library(library);

    auto engine = start();

    std::set<std::string> left;
    for (const auto& [id, _] : engine->lock()->library.games) left.insert(id);
    EXPECT_EQ(left, (std::set<std::string>{"present", "elsewhere", "suffix"}));
    // The removal has to reach the disk too, otherwise the next start would read the two entries
    // again.
    auto written = store::read_library_file(config_dir() / "library.json");
    ASSERT_TRUE(written.is_loaded());
    EXPECT_EQ(written.value()->games.size(), 3u);
}

TEST_F(StartEngineTest, RecoveryRunsBeforeTheSweepsAndTheSweepsBeforeTheRequeue) {
    // A swap cut after the old version went to the trash: the sweep of the
    // trash folder must not get to it first.
    const fs::path target = engine::games_dir(root()) / "lanterne";
    const fs::path trash = engine::trash_dir(root()) / "lanterne-1";
    const fs::path staging = engine::staging_dir(root()) / "lanterne-2";
    // State of the interrupted swap: the target folder is absent, the old version lies in the
    // trash and the new one still waits in staging. Both folders are also ones the sweeps empty,
    // so recovery has to take what it needs before them.
    write_file(trash / "version.txt", "old");
    write_file(staging / "version.txt", "new");
    // A staging folder that no journal mentions; nothing claims it, so the sweep removes it.
    write_file(engine::staging_dir(root()) / "stray" / "f", "x");
    store::LibraryFile library;
    library.roots = {root()};
    library.games.emplace("lanterne", game("lanterne", target, "01KVAAA0000000000000000001"));
    write_library(library);
    // The journal names the second release while the library still records the first. Recovery is
    // expected to put the old version back from the trash, not to complete the swap with the
    // staged one.
    ASSERT_TRUE(engine::write_journal(
        engine::journal_path(config_dir(), "lanterne"),
        engine::journal_json(engine::kJournalSwap, target, trash, staging, "01KVBBB0000000000000000002")));
    // A finished task's stale partial download survives this start: the
    // task is dropped after the sweep.
    const std::string finished_release = "01KVFXN0000000000000000003";
    const std::string old_download = "01KVQQD0000000000000000009.zip.part";
    // One task for each outcome: "fini" is completed and gets dropped, "encours" was downloading
    // by hand and becomes paused, "auto" was installing automatically and becomes queued.
    write_file(config_dir() / "tasks.json", "[" + task_json("fini", finished_release, "completed", false) + ", " +
                                                task_json("encours", "01KVRXN0000000000000000004", "downloading", false) +
                                                ", " + task_json("auto", "01KVAXT0000000000000000005", "installing", true) +
                                                "]");
    // Two partial files of the same age, 700000 seconds or about eight days before the frozen
    // clock. The only difference is that one belongs to a release still listed in tasks.json, so
    // age alone cannot explain which of them goes.
    for (const auto& name : {finished_release + ".zip.part", old_download}) {
        write_file(engine::downloads_dir(root()) / name, "x");
        // utimensat takes the access time first and the modification time second; both are set
        // back.
        const timespec times[2] = {{static_cast<time_t>(kNow - 700000), 0}, {static_cast<time_t>(kNow - 700000), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (engine::downloads_dir(root()) / name).c_str(), times, 0), 0);
    }
    // Half-written temporaries in the config and the cache folder, since both are swept.
    write_file(config_dir() / "library.json.9f3e.tmp", "{\"half");
    write_file(home_ / "cache" / "catalog.json.77aa.tmp", "{");

    auto engine = start();

    EXPECT_EQ(read_file(target / "version.txt"), "old");
    EXPECT_TRUE(entries_of(engine::staging_dir(root())).empty());
    EXPECT_TRUE(entries_of(engine::trash_dir(root())).empty());
    EXPECT_TRUE(entries_of(engine::journal_dir(config_dir())).empty());
    // The unclaimed download is gone and the finished task's one remains. If finished tasks were
    // dropped before the sweep, that file would have no owner left and would go as well.
    EXPECT_EQ(entries_of(engine::downloads_dir(root())), (std::set<std::string>{finished_release + ".zip.part"}));
    EXPECT_FALSE(fs::exists(config_dir() / "library.json.9f3e.tmp"));
    EXPECT_FALSE(fs::exists(home_ / "cache" / "catalog.json.77aa.tmp"));
    std::vector<std::pair<std::string, std::string>> tasks;
    for (const auto& task : engine->lock()->tasks) tasks.emplace_back(task.game_id, task.phase);
    EXPECT_EQ(tasks, (std::vector<std::pair<std::string, std::string>>{{"encours", "paused"}, {"auto", "queued"}}));
    // The new list must also be saved: two tasks in the file, without the completed one.
    auto saved = json::parse_json(read_file(config_dir() / "tasks.json"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->as_array()->size(), 2u);
}

// "kv-mesures" writes its files atomically through temporaries in the config
// folder: started before the sweep of leftover temporaries, its write in
// progress could lose its temporary. The probe stands in for the thread and
// sees whether a leftover temporary is still there when it starts.
TEST_F(StartEngineTest, TheStatisticsThreadStartsOnlyOnceTheTemporariesAreSwept) {
    auto client = unreachable_client();
    ASSERT_TRUE(client);
    const fs::path leftover = config_dir() / "telemetry-queue.json.5e7a.tmp";
    write_file(leftover, "{\"half");
    // Three outcomes: empty if the probe was never called, true if it ran before the sweep, false
    // if it ran after. A plain bool could not tell the first from the last.
    std::optional<bool> leftover_when_started;
    auto o = options();
    o.start_threads = true;
    o.time.waiter = std::make_shared<ShortWaiter>();
    // The probe takes the place of the real statistics thread and returns true to report a
    // successful start. It captures locals by reference, so the test waits for the engine to be
    // gone before leaving this scope.
    o.start_statistics_thread = [&](std::shared_ptr<telemetry::TelemetryContext> statistics) {
        EXPECT_TRUE(statistics);
        leftover_when_started = fs::exists(leftover);
        return true;
    };

    auto engine = start_engine(config(), client, {}, std::move(o));
    // Engine threads hold references of their own. The weak pointer expires once the last of them
    // has let go, which is how the test knows that none still uses the fixture's folders.
    std::weak_ptr<engine::Engine> watch = engine;
    stop_engine(*engine);
    engine.reset();
    while (!watch.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    ASSERT_TRUE(leftover_when_started.has_value()) << "the statistics thread is started";
    EXPECT_FALSE(*leftover_when_started);
}

// The done bytes saved while a download ran are at most a few seconds old,
// or none; after a restart a paused task shows what its partial file keeps
// for the resume, when the sidecar confirms it.
TEST_F(StartEngineTest, APausedDownloadShowsWhatItsPartialFileKeeps) {
    // A paused task takes the partial file's length when the sidecar gives both an etag and a size
    // and the file fits: "en-pause" goes from 0 to 2000, and "coupe", cut while downloading, from
    // 1000 to 3000. With a sidecar but no file, "sans-fichier" drops from 900 to 0. A null etag, a
    // missing size, an unreadable sidecar or none at all leaves the saved number, such as 700. A
    // file of 6000 bytes for a size of 5000 is not counted. "automatique" is not paused, so it
    // keeps its 100 although 4000 bytes are there.
    struct Case {
        const char* game;
        const char* phase;
        bool automatic;
        std::uint64_t saved_done;
        std::optional<std::uint64_t> part;  // the partial file's length, none without one
        const char* sidecar;               // none without one
        std::uint64_t done;
        std::uint64_t total;
    } cases[] = {
        {"en-pause", "paused", false, 0, 2000, R"({"etag":"\"v1\"","size":5000})", 2000, 5000},
        {"coupe", "downloading", false, 1000, 3000, R"({"etag":"\"v1\"","size":5000})", 3000, 5000},
        {"sans-fichier", "paused", false, 900, std::nullopt, R"({"etag":"\"v1\"","size":5000})", 0, 5000},
        {"sans-etiquette", "paused", false, 700, 2500, R"({"etag":null,"size":5000})", 700, 5000},
        {"sans-taille", "paused", false, 700, 2500, R"({"etag":"\"v1\""})", 700, 5000},
        {"trop-long", "paused", false, 0, 6000, R"({"etag":"\"v1\"","size":5000})", 0, 5000},
        {"illisible", "paused", false, 400, 2500, "{", 400, 5000},
        {"sans-sidecar", "paused", false, 400, 2500, nullptr, 400, 5000},
        {"automatique", "downloading", true, 100, 4000, R"({"etag":"\"v1\"","size":5000})", 100, 5000},
    };
    std::string tasks = "[";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The index is padded to two digits, giving each case its own release id and with it its
        // own partial file and sidecar.
        const std::string release = fmt::format("01KVPAS00000000000000000{:02}", i);
        tasks += (i ? ", " : "") + task_json(c.game, release, c.phase, c.automatic, c.saved_done, 5000);
        const fs::path part = engine::partial_download_path(root(), release);
        // Only the length matters here; the content is filler.
        if (c.part) write_file(part, std::string(*c.part, 'z'));
        if (c.sidecar) write_file(engine::partial_download_meta_path(root(), release), c.sidecar);
    }
    write_file(config_dir() / "tasks.json", tasks + "]");

    auto engine = start();

    auto saved = json::parse_json(read_file(config_dir() / "tasks.json"));
    ASSERT_TRUE(saved && saved->as_array());
    const auto state = engine->lock();
    ASSERT_EQ(state->tasks.size(), std::size(cases));
    ASSERT_EQ(saved->as_array()->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Tasks keep the order of the file, so the index pairs each one with its case.
        const auto& task = state->tasks[i];
        EXPECT_EQ(task.game_id, c.game);
        EXPECT_EQ(task.bytes_done, c.done) << c.game;
        EXPECT_EQ(task.bytes_total, c.total) << c.game;
        // The corrected count is checked in the file as well as in memory, so both show the same
        // progress.
        EXPECT_EQ(json::get_json_uint((*saved->as_array())[i], "bytes_done"), c.done) << c.game << ": saved";
    }
}

TEST_F(StartEngineTest, TheTaskFileIsWrittenAgainOnlyWhenAStartWouldChangeItsBytesOrMode) {
    const fs::path file = config_dir() / "tasks.json";
    const fs::path copy = config_dir() / "tasks.json.bak";
    // Tells a rewrite from a file left alone: replacing a file through a temporary and a rename
    // gives it another inode even when the bytes are equal. A missing file counts as 0, so a copy
    // that is created again shows up as a change.
    auto inode = [](const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    // Keeps the permission bits and drops the file type that st_mode also carries.
    auto mode = [](const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    struct Case {
        const char* name;
        std::function<void()> disturb;
        bool written;
    };
    // Filled only after the first start. The cases below capture it by reference, so "same tasks,
    // other spelling" sees the saved text when it runs, not the empty string of this moment.
    std::string saved;
    const std::vector<Case> cases = {
        {"untouched", [] {}, false},
        {"copy missing", [&] { fs::remove(copy); }, true},
        {"copy different", [&] { write_file(copy, "[]\n"); }, true},
        {"readable by others", [&] { ::chmod(file.c_str(), 0644); }, true},
        {"same tasks, other spelling", [&] { write_file(file, json::to_json_text(*json::parse_json(saved))); }, true},
        {"a task to requeue", [&] {
             // The phase turns into paused again, so the result equals the saved text although the
             // file on disk did not. The comparison that decides about writing must therefore be
             // with the file's bytes, not with the previous result.
             write_file(file, "[" + task_json("lanterne", "01KVRXN0000000000000000004", "downloading", false) + "]");
         }, true},
    };
    write_file(file, "[" + task_json("lanterne", "01KVRXN0000000000000000004", "paused", false) + "]");
    (void)start();  // writes the file in its saved form
    saved = read_file(file);
    ASSERT_EQ(read_file(copy), saved);
    // The cases run on the same folder one after the other. Each start has to bring file, copy and
    // mode back to the saved form, which is also the starting point of the next case.
    for (const Case& c : cases) {
        c.disturb();
        // Read after the disturbance, because removing or rewriting a file changes inodes by
        // itself and only the start's own writes should count.
        const auto file_before = inode(file);
        const auto copy_before = inode(copy);
        auto engine = start();
        ASSERT_EQ(engine->lock()->tasks.size(), 1u) << c.name;
        EXPECT_EQ(engine->lock()->tasks[0].phase, "paused") << c.name;
        EXPECT_EQ(read_file(file), saved) << c.name;
        EXPECT_EQ(read_file(copy), saved) << c.name;
        EXPECT_EQ(mode(file), 0600u) << c.name;
        // Either file getting a new inode counts as written; for "untouched" both must keep
        // theirs.
        EXPECT_EQ(inode(file) != file_before || inode(copy) != copy_before, c.written) << c.name;
    }
}

TEST_F(StartEngineTest, CachedDocumentsAreUsedWhenValidAndIgnoredOtherwise) {
    struct Case {
        const char* name;
        std::optional<std::string> catalog, news, community;
        bool bundle_catalog;
        std::optional<std::string> expect_source;
        bool expect_news, expect_community;
    };
    // The etags include their own double quotes, as in the HTTP header, and must come back with
    // them.
    const std::string catalog = cached("{\"schema\": 1, \"games\": []}", "\"c1\"");
    const std::string news = cached("{\"schema\": 1, \"items\": []}", "\"n1\"");
    const std::string community = cached("{\"schema\": 1, \"enabled\": {}}", "\"m1\"");
    // Well-formed in both layers but with schema 2: this one fails on content, whereas "{" in the
    // third case fails on parsing.
    const std::string bad = cached("{\"schema\": 2}", "\"x\"");
    const Case cases[] = {
        {"all valid", catalog, news, community, false, "cache", true, true},
        {"all refused", bad, bad, bad, false, std::nullopt, false, false},
        {"not JSON", "{", "{", "{", false, std::nullopt, false, false},
        {"no body", "{\"etag\": \"x\"}", std::nullopt, std::nullopt, false, std::nullopt, false, false},
        {"refused, with a bundle catalogue", bad, std::nullopt, std::nullopt, true, "bundle", false, false},
        {"valid beats the bundle", catalog, std::nullopt, std::nullopt, true, "cache", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing, or a document cached by the previous one would be read
        // again. The previous engine is already destroyed here, at the end of its loop turn.
        fs::remove_all(home_);
        auto put = [&](const char* name, const std::optional<std::string>& text) {
            if (text) write_file(home_ / "cache" / name, *text);
        };
        put("catalog.json", c.catalog);
        put("news.json", c.news);
        put("community.json", c.community);
        auto cfg = config();
        if (c.bundle_catalog) {
            cfg.bundle_dir = home_ / "bundle";
            write_file(home_ / "bundle" / "catalog.json", "{\"schema\": 1, \"games\": []}");
        }

        auto engine = start(cfg, options());

        // Declared after engine, so it is destroyed first: the lock is released before the engine
        // it belongs to goes away.
        auto state = engine->lock();
        EXPECT_EQ(state->catalog_source, c.expect_source);
        EXPECT_EQ(state->catalog != nullptr, c.expect_source.has_value());
        // An empty optional is unequal to any text, so the refused cases skip both of these
        // blocks.
        if (c.expect_source == "cache") {
            EXPECT_EQ(state->catalog_etag, "\"c1\"");
        }
        if (c.expect_source == "bundle") {
            // A bundled catalogue comes from a plain file without the cache's wrapper, so there is
            // no etag to carry over.
            EXPECT_FALSE(state->catalog_etag.has_value());
        }
        EXPECT_EQ(state->news.has_value(), c.expect_news);
        ASSERT_EQ(state->community_document.has_value(), c.expect_community);
        if (c.expect_community) {
            EXPECT_EQ(state->community_document->etag, "\"m1\"");
        }
    }
}

TEST_F(StartEngineTest, TheStatisticsTestMarkerComesFromAnyOfItsSources) {
    struct Case {
        const char* name;
        bool build_flag, marker_file;
        // Handed to options() in place of the process's variables. The audience is compared as a
        // whole: "test" sets the marker, "tests" does not.
        std::map<std::string, std::string> environment;
        bool expected;
    };
    const Case cases[] = {
        {"none", false, false, {}, false},
        {"build flag", true, false, {}, true},
        {"marker file", false, true, {}, true},
        {"analytics variable, even empty", false, false, {{"KORVENDIL_ANALYTICS_TEST", ""}}, true},
        {"test audience", false, false, {{"KORVENDIL_CATALOG_AUDIENCE", "test"}}, true},
        {"other audience", false, false, {{"KORVENDIL_CATALOG_AUDIENCE", "tests"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_);
        // The file's existence is enough; it is written with no content.
        if (c.marker_file) write_file(config_dir() / "analytics-test.flag", "");
        auto cfg = config();
        cfg.test_build = c.build_flag;

        auto engine = start(cfg, options(c.environment));

        // Engine and statistics each keep the marker, and the two must agree.
        EXPECT_EQ(engine->test_mode, c.expected);
        EXPECT_EQ(engine->telemetry->test, c.expected);
    }
}

TEST_F(StartEngineTest, StatisticsOffDeleteTheQueueAndRecordNothing) {
    write_file(config_dir() / "settings.json", settings_json("system", false));
    write_file(config_dir() / "telemetry-queue.json", "{\"events\": [], \"sessions\": []}");
    write_file(config_dir() / "telemetry.json", "{\"first_start_sent\": true}\n");
    // Kept to compare the bytes afterwards: turning statistics off removes the queue but leaves
    // the counters file untouched, so the first start stays recorded as sent.
    const std::string counters = read_file(config_dir() / "telemetry.json");

    auto engine = start();

    EXPECT_FALSE(fs::exists(config_dir() / "telemetry-queue.json"));
    EXPECT_EQ(read_file(config_dir() / "telemetry.json"), counters);
    // The statistics have a mutex of their own, apart from the one behind engine->lock().
    std::lock_guard lock(engine->telemetry->mutex);
    EXPECT_TRUE(engine->telemetry->state.events.empty());
    EXPECT_FALSE(engine->telemetry->state.tracker.has_value());
}

TEST_F(StartEngineTest, ASecondStartOfTheSameVersionQueuesOnlyTheStart) {
    (void)start();
    // The first engine is gone by now, so its events can only reach this one through the config
    // folder. It queued launcher_first_start and launcher_start; this start adds one
    // launcher_start, which makes three.
    auto engine = start();

    std::vector<std::string> types;
    std::lock_guard lock(engine->telemetry->mutex);
    for (const auto& event : engine->telemetry->state.events) {
        const auto type = json::get_json_str(event, "type");
        // Other event types, and launcher_active among the launcher ones, are left out, so the
        // list holds only what the starts themselves queue.
        if (type && type->starts_with("launcher_") && *type != "launcher_active") types.emplace_back(*type);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"launcher_first_start", "launcher_start", "launcher_start"}));
}

TEST_F(StartEngineTest, TheStoreEditionReadsNoTasksAndRegistersItsGames) {
    // A queued task that a start without the bundle would take over; here it must not appear in
    // the state.
    write_file(config_dir() / "tasks.json", "[" + task_json("lanterne", "R", "queued", false) + "]");
    auto cfg = config();
    cfg.bundle_dir = home_ / "bundle";
    // bundle.json is what sets this apart from the bundle folder of the catalogue test, which
    // holds only a catalogue. The game listed has no manifest, so it is rejected with a reason
    // while the start itself goes on.
    write_file(home_ / "bundle" / "bundle.json", "{\"schema\": 1, \"games\": [{\"game_id\": \"jeu\"}]}");

    auto engine = start(cfg, options());

    ASSERT_TRUE(engine->bundle.has_value());
    EXPECT_TRUE(engine->bundle->games.empty());
    ASSERT_EQ(engine->bundle->rejected.size(), 1u);
    EXPECT_EQ(engine->bundle->rejected[0].reason, "manifeste absent");
    EXPECT_TRUE(engine->lock()->tasks.empty());
    // The library is written even though no game of the bundle was accepted.
    EXPECT_TRUE(fs::exists(config_dir() / "library.json"));
}

// The process's threads and open descriptors.
std::size_t count_entries(const char* folder) {
    // The count includes "." and "..", and for the descriptor folder also the one opendir holds.
    // These extras are the same in each call, so differences between two counts are exact. A
    // folder that cannot be opened gives 0.
    std::size_t count = 0;
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) return 0;
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
    return count;
}

TEST_F(StartEngineTest, StartingAndStoppingManyEnginesLeavesNoThreadNorDescriptor) {
    auto client = unreachable_client();
    ASSERT_TRUE(client);
    // Statistics off: no session is opened, nothing is uploaded.
    write_file(config_dir() / "settings.json", settings_json("system", false));

    // Measured after the client exists, so that what its creation opens belongs to the baseline
    // and not to the engines.
    const std::size_t threads_before = count_entries("/proc/self/task");
    const std::size_t descriptors_before = count_entries("/proc/self/fd");
    // With 200 rounds, a single thread or descriptor left behind by each would add 200, far beyond
    // the small allowance at the end.
    for (int round = 0; round < 200; ++round) {
        auto o = options();
        o.start_threads = true;
        o.time.waiter = std::make_shared<ShortWaiter>();
        auto engine = start_engine(config(), client, {}, std::move(o));
        std::weak_ptr<engine::Engine> watch = engine;
        // Watched separately: the statistics thread is given the context, not the engine, and may
        // hold it after the engine has gone.
        std::weak_ptr<telemetry::TelemetryContext> statistics = engine->telemetry;
        stop_engine(*engine);
        // One limit of ten seconds for both waits of the round, taken from the steady clock
        // because the engine's wall clock stands still.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The engine is still held here on purpose: presence_wake can only be read while it lives.
        while (!engine->presence_wake.is_closed() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(engine->presence_wake.is_closed());
        // The test's own reference has to go first, otherwise watch could never expire.
        engine.reset();
        while ((!watch.expired() || !statistics.expired()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // ASSERT ends the test at the first round that leaves something behind, so the message
        // names that round.
        ASSERT_TRUE(watch.expired()) << "an engine thread still runs after round " << round;
        ASSERT_TRUE(statistics.expired()) << "the statistics thread still runs after round " << round;
    }
    // A detached thread may still be unwinding after it let its reference go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits only while there are more threads than before; the exact comparison follows once the
    // count has settled or the limit has passed.
    while (count_entries("/proc/self/task") > threads_before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(count_entries("/proc/self/task"), threads_before);
    EXPECT_LE(count_entries("/proc/self/fd"), descriptors_before + 2);  // the transport's shared connections
}

}  // namespace
}  // namespace korvendil::engine_start
