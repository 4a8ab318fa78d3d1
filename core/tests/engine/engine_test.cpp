/*
 * Exercises the parts that sit directly on an engine: the game id rule, the wake signals, the
 * statistics lock and the state an engine starts from. The fixture gives each test a new engine
 * over a temporary folder, a clock moved by hand and an event recorder, so a wait on an unset flag
 * ends as a counted timeout. One test uses a real waiter and a second thread to show that a signal
 * crosses threads.
 */
#include "engine/engine.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "telemetry/context.hpp"
#include "testing/engine/engine_fixture.hpp"

namespace korvendil::engine {
namespace {

using namespace std::chrono_literals;
using korvendil::testing::TempDir;
using testing::EventRecorder;
using testing::ManualTime;

TEST(CheckGameId, AcceptsOnlyValidIdentifiers) {
    struct Case {
        std::string id;
        bool ok;
    } cases[] = {
        {"", false},
        {std::string(49, 'a'), false},
        {std::string(48, 'a'), true},
        {"Jeu", false},
        {"mon_jeu", false},
        {"-jeu", false},
        {"jeu-", false},
        {"a", true},
        {"ab2-x9", true},
        {"con", false},  // a reserved device name cannot be a folder
    };
    for (const auto& c : cases) {
        auto result = check_game_id(c.id);
        EXPECT_EQ(result.has_value(), c.ok) << c.id;
        if (!result) {
            EXPECT_EQ(result.error().kind, ErrorKind::invalid_path);
            EXPECT_EQ(result.error().message, "identifiant de jeu invalide");
        }
    }
}

// The engine is declared last because its initializer takes the folder, clock and recorder; the
// fixture also drops its reference to it before those are destroyed.
class EngineTest : public ::testing::Test {
protected:
    TempDir dir{TempDir::Place::memory};
    ManualTime time;
    EventRecorder events;
    std::shared_ptr<Engine> engine = testing::test_engine(dir.path(), EngineState{}, time, events);
};

TEST_F(EngineTest, TwoSyncRequestsBeforeTheWaiterWakesGiveOneWake) {
    request_catalog_sync(*engine);
    request_catalog_sync(*engine);
    EXPECT_TRUE(engine->catalog_wake.wait(*engine->time.waiter, 1800s));
    // No timeout here means the first wait returned on the flag alone and consumed it, so the next
    // one runs out.
    EXPECT_EQ(time.timeouts(), 0u);
    EXPECT_FALSE(engine->catalog_wake.wait(*engine->time.waiter, 1800s)) << "the flag is not a counter";
    EXPECT_EQ(time.timeouts(), 1u);
}

TEST_F(EngineTest, WakeSignalWakesARealWaiterOnAnotherThread) {
    SystemWaiter waiter;
    std::atomic<bool> woken{false};
    // Either thread may get there first: a request made before the wait begins leaves the flag
    // set, and the wait then returns at once.
    std::thread waiting([&] { woken = engine->catalog_wake.wait(waiter, 60s); });
    request_catalog_sync(*engine);
    waiting.join();
    EXPECT_TRUE(woken);
    EXPECT_FALSE(engine->catalog_wake.is_set()) << "the waiter clears the flag it woke on";
}

TEST_F(EngineTest, PresenceSignalKeepsWakeAndClosedApart) {
    wake_presence(*engine);
    EXPECT_FALSE(engine->presence_wake.wait_closed(*engine->time.waiter, 2s)) << "a wake is no closing";
    // The closed wait timed out with a wake pending and must leave that wake for the ordinary
    // wait.
    EXPECT_TRUE(engine->presence_wake.is_set());
    engine->presence_wake.set_closed();
    EXPECT_TRUE(engine->presence_wake.wait_closed(*engine->time.waiter, 2s));
    EXPECT_TRUE(engine->presence_wake.wait(*engine->time.waiter, 30s));
    EXPECT_TRUE(engine->presence_wake.is_closed()) << "nothing clears the closed flag";
}

TEST_F(EngineTest, StatisticsLockIsTakenUnderTheEngineLockAndReleasedWithItsView) {
    ASSERT_NE(engine->telemetry, nullptr);
    {
        LockedState state = engine->lock();
        LockedStatistics statistics(state, *engine->telemetry);
        EXPECT_FALSE(engine->telemetry->mutex.try_lock());
        // The view reaches the shared record itself, not a copy, so changes through it need both
        // locks held.
        EXPECT_EQ(&*statistics, &engine->telemetry->state);
    }
    ASSERT_TRUE(engine->telemetry->mutex.try_lock());
    engine->telemetry->mutex.unlock();
}

TEST_F(EngineTest, StartsWithTheGivenStateAndNoPresence) {
    EngineState state;
    state.tasks.push_back(TaskRecord{.game_id = "jeu", .kind = "install", .phase = "queued"});
    auto other = testing::test_engine(dir.path(), std::move(state), time, events);
    LockedState locked = other->lock();
    ASSERT_EQ(locked->tasks.size(), 1u);
    // The lookup returns a pointer into the task list, so it must be used while the lock is held
    // and the list is unchanged.
    EXPECT_EQ(find_task(*locked, "jeu"), &locked->tasks[0]);
    EXPECT_EQ(find_task(*locked, "autre"), nullptr);
    EXPECT_FALSE(locked->presence.available);
    EXPECT_EQ(json::to_json_text(presence_value_json(locked->presence)),
              R"({"available":false,"presence":false,"counters":null,"chat":false,"profiles":false,"interval":30})");
}

}  // namespace
}  // namespace korvendil::engine
