/*
 * Checks how an installation gets its community key and how requests and the played-games test use
 * the engine state. The key is made on the first action that needs it, saved to community.json and
 * kept in the state, so later calls reuse it. Requests run against a scripted client whose answer
 * can call back into the test while the request is under way.
 */
#include "engine_community/community_key.hpp"
#include "engine_community/service_request.hpp"

#include <cerrno>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_live/live_fixture.hpp"
#include "log/log.hpp"
#include "store/community_state.hpp"

namespace korvendil::engine_community {
namespace {

using live_testing::LiveHarness;
using live_testing::ScriptedClient;

// Eight first actions start at once, and still one key may come out of them, the same in memory
// and on disk.
TEST(CommunityKey, FirstActionsMakeOneKeySavedBeforeUse) {
    LiveHarness harness(std::make_shared<ScriptedClient>());
    log::LogCapture capture;

    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<std::string> keys(8);
    std::vector<std::thread> actions;
    for (auto& key : keys) actions.emplace_back([&] { key = community_key(*harness.engine).value(); });
    for (auto& action : actions) action.join();

    for (const auto& key : keys) EXPECT_EQ(key, keys[0]);
    EXPECT_TRUE(store::is_installation_key(keys[0]));
    auto saved = store::read_community_state_file(harness.config_dir() / "community.json");
    ASSERT_TRUE(saved.is_loaded());
    EXPECT_EQ(saved.value()->key, keys[0]);
    std::size_t created = 0;
    for (const auto& record : capture.records()) {
        // The key must not appear in any log record, the one announcing its creation included.
        EXPECT_EQ(record.message.find(keys[0]), std::string::npos) << record.message;
        if (record.message == "communauté : clé d'installation créée (première action)") ++created;
    }
    EXPECT_EQ(created, 1u);
    EXPECT_EQ(current_community_key(*harness.engine), keys[0]);
}

// The state starts with a key but no file. That the file is still missing afterwards shows that
// reusing a key writes nothing.
TEST(CommunityKey, AKeptKeyIsReusedAndNotSavedAgain) {
    engine::EngineState state;
    state.community.key = std::string(43, 'c');
    LiveHarness harness(std::make_shared<ScriptedClient>(), std::move(state));

    EXPECT_EQ(community_key(*harness.engine), std::string(43, 'c'));
    EXPECT_FALSE(std::filesystem::exists(harness.config_dir() / "community.json"));
}

// Both sources fail: the read function returns -1 with EIO, and the path names a device the test
// never creates. The error is passed on, and neither the state nor the disk keeps a partial key.
TEST(CommunityKey, NoRandomSourceMakesNoKey) {
    LiveHarness harness(std::make_shared<ScriptedClient>());
    community::KeyEntropy broken{[](void*, std::size_t) -> ssize_t {
                                     errno = EIO;
                                     return -1;
                                 },
                                 harness.dir / "no-device"};

    auto key = community_key(*harness.engine, broken);

    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().kind, ErrorKind::io);
    EXPECT_FALSE(harness.engine->lock()->community.key);
    EXPECT_FALSE(std::filesystem::exists(harness.config_dir() / "community.json"));
}

TEST(CommunityRequest, RunsWithoutTheEngineLockAndRefusesByCode) {
    auto client = std::make_shared<ScriptedClient>();
    LiveHarness harness(client);
    bool lock_free = false;
    // Runs during the request and has a second thread take the engine lock. A request that held
    // the lock while waiting for the network would stall everything else that uses the engine.
    client->push_status(429, "", [&] {
        auto other = std::async(std::launch::async, [&] { harness.engine->lock()->online = true; });
        lock_free = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    });

    auto answer = community_request(*harness.engine, "/api/v1/feedback", R"({"kind":"bug"})");

    EXPECT_TRUE(lock_free);
    ASSERT_FALSE(answer.has_value());
    // The answer has an empty body, so the refusal comes from status 429 alone.
    EXPECT_EQ(answer.error(), community::refusal_of(community::ReplyCode::rate_limited));
    auto calls = client->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].url, "https://service.test/api/v1/feedback");
    EXPECT_EQ(calls[0].body, R"({"kind":"bug"})");
}

// Either record is enough: the played list for a game that is not installed, or a last played time
// in the library. Being installed without such a time does not count.
TEST(HasPlayedGame, PlayedHereOrInstalledWithALastPlayedTime) {
    engine::EngineState state;
    state.community.played = {"lumen-drift"};
    store::InstalledGame played_elsewhere;
    played_elsewhere.last_played_at = "2026-03-01T10:00:00Z";
    state.library.games["pixel-garden"] = played_elsewhere;
    state.library.games["never-started"] = store::InstalledGame{};

    EXPECT_TRUE(has_played_game(state, "lumen-drift"));
    EXPECT_TRUE(has_played_game(state, "pixel-garden"));
    EXPECT_FALSE(has_played_game(state, "never-started"));
    EXPECT_FALSE(has_played_game(state, "unknown"));
}

}  // namespace
}  // namespace korvendil::engine_community
