// The local demo end to end: the demo service's kept release key, and a
// launcher built the way the demo build is (the key's trusted-keys list, the
// demo service's authority, its address on loopback) installing a demo game
// from the demo catalogue. A launcher that trusts no key refuses the same
// release.
#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "engine/catalog/catalog_sync.hpp"
#include "engine/install/queue.hpp"
#include "engine/install/worker.hpp"
#include "engine/news/news_sync.hpp"
#include "engine_community/community_sync.hpp"
#include "engine_live/live_fixture.hpp"
#include "engine_start/start_engine.hpp"
#include "manifest/base64.hpp"
#include "manifest/keyring.hpp"
#include "net/platform_client.hpp"
#include "net/service_http_client.hpp"
#include "service/demo_catalog.hpp"
#include "service/demo_release_key.hpp"
#include "service/demo_releases.hpp"
#include "service/test_service.hpp"
#include "testing/system_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvendil::catalog_test {
namespace {

namespace fs = std::filesystem;
using test_service::DemoReleaseKey;
using test_service::kDemoSecretKeyFile;
using test_service::kDemoTrustedKeysFile;

// Reads the bytes unchanged. A path that cannot be opened gives an empty string, just like an
// empty file.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so a
// read right after it sees all the bytes.
void write_all(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(DemoKeyFolder, IsMadeOnceThenKeptAndOnlyItsPublicHalfIsListed) {
    test::TempDir dir;
    DemoReleaseKey first;
    // The loader returns its error as text; an empty text means success.
    ASSERT_EQ(test_service::load_demo_release_key(dir.path(), first), "");
    const auto secret = read_all(dir / kDemoSecretKeyFile);
    EXPECT_EQ(secret.size(), 32u);
    // Only the owner may read or write the secret.
    EXPECT_EQ(test::mode_of(dir / kDemoSecretKeyFile), 0600u);
    EXPECT_EQ(read_all(dir / kDemoTrustedKeysFile), first.trusted_keys() + "\n");

    // The list is what the launcher's built-in setting takes: one key, the
    // public half of the kept seed, and no trace of the seed itself.
    const auto keyring = manifest::read_keyring(first.trusted_keys());
    // A second route to the same key: the builder derives its keyring from the seed, and the list,
    // once parsed, must agree with it.
    const test_service::ReleaseBuilder signer(KV_TEST_GAME, test_service::kDemoKeyId, first.seed());
    EXPECT_EQ(keyring, signer.keyring());
    // The list is text, so the secret is searched for in its base64 form.
    EXPECT_EQ(first.trusted_keys().find(manifest::encode_base64(secret)), std::string::npos);

    // A second run signs with the same key, so earlier installs stay trusted.
    fs::remove(dir / kDemoTrustedKeysFile);
    // Only the secret file is left in the folder, so this load has to rebuild the list from the
    // kept seed and write it again.
    DemoReleaseKey second;
    ASSERT_EQ(test_service::load_demo_release_key(dir.path(), second), "");
    EXPECT_EQ(second.seed(), first.seed());
    EXPECT_EQ(second.trusted_keys(), first.trusted_keys());
    EXPECT_EQ(read_all(dir / kDemoSecretKeyFile), secret);
    EXPECT_EQ(read_all(dir / kDemoTrustedKeysFile), first.trusted_keys() + "\n");
}

TEST(DemoKeyFolder, ADamagedSecretIsRefusedAndLeftAsItIs) {
    // A good secret has 32 bytes, so 31 and 33 lie just beside it. An empty file counts as
    // damaged, not as missing: no new key may be made in its place.
    for (const std::string& damaged : {std::string(), std::string(31, 'k'), std::string(33, 'k')}) {
        SCOPED_TRACE(damaged.size());
        // A folder for each length, so nothing written for one case can affect the next.
        test::TempDir dir;
        write_all(dir / kDemoSecretKeyFile, damaged);
        DemoReleaseKey key;
        EXPECT_NE(test_service::load_demo_release_key(dir.path(), key), "");
        EXPECT_EQ(read_all(dir / kDemoSecretKeyFile), damaged);
        EXPECT_FALSE(fs::exists(dir / kDemoTrustedKeysFile));
    }
}

// The demo service as the demo program runs it: its certificates and kept
// key in one folder, the pictures, and every demo game offered signed.
class DemoInstall : public ::testing::Test {
protected:
    // The order matters: the service needs the certificates to start, and the builder needs the
    // seed of the loaded key before it can sign the releases to publish. All tests of the suite
    // share the result, so a test that publishes something else has to put the first releases
    // back.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        const auto folder = *dir_ / "demo-service";
        fs::create_directories(folder);
        ASSERT_EQ(test_service::make_test_certificates(folder, certificates_), "");
        DemoReleaseKey key;
        ASSERT_EQ(test_service::load_demo_release_key(folder, key), "");
        // Read from the file and not taken from the key object, so the launchers below trust
        // exactly what was written to disk.
        trusted_keys_ = read_all(folder / kDemoTrustedKeysFile);
        // The raw static pointer takes over ownership, and TearDownTestSuite deletes the service.
        service_ = test_service::TestService::start(certificates_).release();
        ASSERT_NE(service_, nullptr);
        for (const auto& [name, bytes] : test_service::demo_picture_files()) service_->add_file(name, bytes, "");
        builder_ = new test_service::ReleaseBuilder(KV_TEST_GAME, test_service::kDemoKeyId, key.seed());
        test_service::publish_demo_releases(*service_, *builder_);
    }
    // The folder goes last, as the certificates and the key lie in it. If the set-up stopped
    // early, the pointers not yet set are null, and deleting those does nothing.
    static void TearDownTestSuite() {
        delete builder_;
        builder_ = nullptr;
        delete service_;
        service_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }

    // A launcher engine set up like the demo build's, on folders of its own;
    // the test drives its passes and its worker itself.
    std::shared_ptr<engine::Engine> demo_launcher(const std::string& trusted_keys) {
        net::HttpClientSettings settings;
        settings.user_agent = net::make_user_agent("1.4.0", std::nullopt);
        settings.origin = service_->origin();
        settings.https_only = true;
        settings.connect_timeout = std::chrono::milliseconds(2000);
        settings.stall_timeout = std::chrono::milliseconds(2000);
        // The client is given the test run's own authority file, with which it can check the
        // service's certificate over HTTPS.
        auto platform = net::PlatformHttpClient::create(std::move(settings), certificates_.ca_file);
        EXPECT_TRUE(platform.has_value());

        engine::EngineConfig config;
        // home_ is new for each test, so every launcher starts with an empty library although the
        // service is shared.
        config.data_dir = home_ / "data";
        config.config_dir = home_ / "config";
        config.cache_dir = home_ / "cache";
        config.logs_dir = home_ / "logs";
        config.base_url = service_->origin();
        config.origin = service_->origin();
        config.launcher_version = "1.4.0";
        config.keyring = manifest::read_keyring(trusted_keys);
        config.updater_target = "linux";
        engine_start::StartOptions options;
        options.time.waiter = waiter_;
        // Reports every variable as unset, so the environment of the machine running the tests has
        // no effect on the engine.
        options.environment = [](const char*) { return std::optional<std::string>(); };
        // With no threads started, a pass or a task runs only when the test calls for it, and the
        // state does not change between checks.
        options.start_threads = false;
        return engine_start::start_engine(
            std::move(config), std::make_shared<net::ServiceHttpClient>(std::move(*platform), service_->origin()),
            events_.sink(), std::move(options));
    }

    // The empty environment names no audience and no token, so this asks for the public catalogue.
    static bool sync(engine::Engine& engine) {
        return engine::sync_catalog(
            engine, {engine::CatalogEnvironment{}, engine::news::sync_news, engine_community::sync_community});
    }

    // These three belong to the fixture, so they outlive the engine that a test body holds as a
    // local.
    test::TempDir home_;
    std::shared_ptr<live_testing::StepWaiter> waiter_ = std::make_shared<live_testing::StepWaiter>();
    live_testing::EventLog events_;

    static inline test::TempDir* dir_ = nullptr;
    static inline test_service::TestCertificates certificates_;
    static inline std::string trusted_keys_;
    static inline test_service::TestService* service_ = nullptr;
    static inline test_service::ReleaseBuilder* builder_ = nullptr;
};

TEST_F(DemoInstall, EveryDemoGameIsOfferedAndOneInstallsFromTheDemoService) {
    auto engine = demo_launcher(trusted_keys_);
    ASSERT_TRUE(sync(*engine));
    const auto& ids = test_service::demo_game_ids();
    {
        auto state = engine->lock();
        ASSERT_NE(state->catalog, nullptr);
        // Compares the order as well as the names.
        EXPECT_EQ(state->catalog->game_ids, ids);
        for (const auto& id : ids) EXPECT_TRUE(state->catalog->releases.contains(id)) << id;
    }

    const std::string& game = ids[1];
    auto queued = engine::request_install(*engine, game);
    ASSERT_TRUE(queued) << queued.error().message;
    ASSERT_TRUE(engine::run_next_task(*engine));

    auto state = engine->lock();
    // run_next_task also returns true for a task that ran and failed, so the phase is what proves
    // the install. It is checked before the library is read, because at() throws when the game is
    // not there.
    ASSERT_EQ(state->finished.at(game).phase, "completed");
    const auto& installed = state->library.games.at(game);
    EXPECT_EQ(installed.key_id, test_service::kDemoKeyId);
    EXPECT_EQ(installed.version, "1.0.0");
    // The test game, set to play a few seconds and end well.
    const auto program = installed.install_dir / "bin" / game;
    // The executable bit must be set for owner, group and others alike.
    EXPECT_EQ(test::mode_of(program) & 0111, 0111u);
    EXPECT_EQ(read_all(program).size(), fs::file_size(KV_TEST_GAME));
    const auto behaviour = read_all(installed.install_dir / "bin" / "behaviour.txt");
    // The line feed is part of the searched text, so a longer number that starts with the same
    // digits does not match.
    EXPECT_NE(behaviour.find("exit=0\n"), std::string::npos);
    EXPECT_NE(behaviour.find("run_ms=" + std::to_string(test_service::kDemoGameRunMs) + "\n"), std::string::npos);
}

TEST_F(DemoInstall, ANewerDemoReleaseIsInstalledAsTheGamesAutomaticUpdate) {
    auto engine = demo_launcher(trusted_keys_);
    ASSERT_TRUE(sync(*engine));
    const std::string& game = test_service::demo_game_ids()[2];
    ASSERT_TRUE(engine::request_install(*engine, game));
    ASSERT_TRUE(engine::run_next_task(*engine));

    // Generation 2 gives every demo game version 1.1.0 and revision 2, above the release just
    // installed. The new running time shows later that the game's files were replaced too, and not
    // just its library entry.
    test_service::DemoReleaseChoice newer;
    newer.generation = 2;
    newer.run_ms = 12000;
    const auto published = test_service::publish_demo_releases(*service_, *builder_, newer);
    ASSERT_EQ(published.size(), test_service::demo_game_ids().size());
    // The next pass gets the new catalogue, and the automatic update installs it.
    ASSERT_TRUE(sync(*engine));
    // Nothing was requested since the first install, so the task run here is one that the pass
    // queued by itself.
    ASSERT_TRUE(engine::run_next_task(*engine));
    {
        auto state = engine->lock();
        const auto& installed = state->library.games.at(game);
        EXPECT_EQ(installed.version, "1.1.0");
        EXPECT_EQ(installed.revision, 2u);
        // The install finished under the same game id earlier, so the kind shows that this record
        // is the update's.
        EXPECT_EQ(state->finished.at(game).kind, "update");
        const auto behaviour = read_all(installed.install_dir / "bin" / "behaviour.txt");
        EXPECT_NE(behaviour.find("run_ms=12000\n"), std::string::npos);
        EXPECT_NE(behaviour.find("version=1.1.0\n"), std::string::npos);
    }
    test_service::publish_demo_releases(*service_, *builder_);  // the other tests see the first generation
}

TEST_F(DemoInstall, TheDemoCatalogueGrownToTwentyThousandGamesIsTakenWholeWithItsSignedReleases) {
    test_service::DemoReleaseChoice grown;
    grown.games = 20000;
    test_service::publish_demo_releases(*service_, *builder_, grown);
    auto engine = demo_launcher(trusted_keys_);
    // The result is kept and asserted only after the demo catalogue is restored: a failed
    // assertion leaves the test at once and would skip that step.
    const bool synced = sync(*engine);
    test_service::publish_demo_releases(*service_, *builder_);  // the other tests see the demo games alone
    ASSERT_TRUE(synced);

    auto state = engine->lock();
    ASSERT_NE(state->catalog, nullptr);
    const auto& listed = state->catalog->game_ids;
    // Must stop the test on failure: std::equal below reads as many entries from this list as
    // there are demo games, without checking its end.
    ASSERT_EQ(listed.size(), 20000u);
    const auto& ids = test_service::demo_game_ids();
    EXPECT_TRUE(std::equal(ids.begin(), ids.end(), listed.begin()));
    // The numbering counts the demo games in, so the last added game carries the full total of
    // 20000.
    EXPECT_EQ(listed.back(), "jeu-demo-20000");
    // The added games are listed without a release; only the demo games have one.
    EXPECT_EQ(state->catalog->releases.size(), ids.size());
    for (const auto& id : ids) EXPECT_TRUE(state->catalog->releases.contains(id)) << id;
}

TEST_F(DemoInstall, ALauncherThatTrustsNoKeyRefusesTheDemoRelease) {
    // An empty list gives a keyring with no key in it.
    auto engine = demo_launcher("[]");
    ASSERT_TRUE(sync(*engine));
    const std::string& game = test_service::demo_game_ids()[0];
    // The pass and the request both succeed without a trusted key; the refusal comes only when the
    // task runs.
    ASSERT_TRUE(engine::request_install(*engine, game));
    // True means that a task was taken and run, not that it succeeded.
    ASSERT_TRUE(engine::run_next_task(*engine));

    auto state = engine->lock();
    const auto& task = state->finished.at(game);
    EXPECT_EQ(task.phase, "failed");
    ASSERT_TRUE(task.error.has_value());
    EXPECT_EQ(task.error->message, "clé de signature inconnue ou révoquée");
    // The failed install leaves no library entry behind.
    EXPECT_FALSE(state->library.games.contains(game));
}

}  // namespace
}  // namespace korvendil::catalog_test
