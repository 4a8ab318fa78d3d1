// Presence: the thread "kv-presence" tells the service that this launcher is
// open (and which game is played) and shows the counters it answers with.
// With usage statistics off it sends nothing identifying and only reads the
// public counters. At shutdown it sends the closing message and reports
// itself closed. Requests never run under the engine lock.
//
// Waking the loop is `engine::wake_presence` (engine/engine.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "community/installation_key.hpp"
#include "engine/engine.hpp"
#include "engine_live/presence_body.hpp"

namespace korvendil::engine_live {

// Most bytes of a presence answer that are read.
inline constexpr std::uint64_t kPresenceReplyLimit = 65536;

// What the loop reads from outside the engine; tests hand in their own.
struct PresenceOptions {
    EnvironmentReader environment = read_process_environment;
    community::KeyEntropy entropy;
};

// The outcome of one pass: seconds until the next one, and whether the
// service counts this launcher present (a closing message is then owed).
struct PresencePass {
    std::uint64_t delay_seconds = 0;
    bool present = false;
};

// A copy of the current presence value, taken under the engine lock.
engine::PresenceValue presence_value(engine::Engine& engine);

// Replaces the held value when the new one differs, then raises
// "presence-updated" with it (after releasing the lock); nothing otherwise.
void store_presence(engine::Engine& engine, engine::PresenceValue value);

// Writes presence.json {"key": key or null} in the config folder. A failure
// is logged as a warning; the key in memory stays.
void save_presence_key(const std::filesystem::path& config_dir, const std::optional<store::InstallationKey>& key);

// One pass. Statistics on: a heartbeat POST with the presence key (made and
// saved first when there is none). Statistics off: an anonymous GET. The
// answer becomes the held value, or `unavailable_presence` and a retry delay.
PresencePass send_presence(engine::Engine& engine, const PresenceOptions& options = {});

// Sends the closing message with the presence key, when there is one; when
// `forget` is set the key is then dropped and presence.json rewritten with
// null. True when the service answered the closing message.
bool close_presence(engine::Engine& engine, bool forget);

// The loop of "kv-presence" until the engine's shutdown flag: a pass, then a
// wait on the presence signal for the pass's delay (a wake ends it early, and
// a wake that came during the pass ends the next wait at once). At the end
// it sends the closing message when one is owed, then sets the signal's
// "closed" flag, whatever the service answered.
void presence_loop(engine::Engine& engine, const PresenceOptions& options = {});

// The body of the thread: names it "kv-presence" and runs the loop with the
// process environment, holding its own reference to the engine.
void presence_thread_main(std::shared_ptr<engine::Engine> engine);

// Starts the detached thread on `presence_thread_main`; false when the
// thread cannot be started.
bool start_presence_thread(std::shared_ptr<engine::Engine> engine);

}  // namespace korvendil::engine_live
