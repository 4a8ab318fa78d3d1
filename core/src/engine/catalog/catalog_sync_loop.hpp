// The engine thread "kv-catalogue": a catalogue pass, then a sleep on the
// catalogue wake signal (30 minutes after a success, a growing back-off after
// failures), until the engine shuts down. A sync request cuts the sleep
// short; one that arrives during a pass ends the next sleep at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "engine/catalog/catalog_sync.hpp"

namespace korvendil::engine {

class Engine;

inline constexpr std::chrono::seconds kCatalogSyncPeriod{1800};

// The sleep after a pass: 1800 s after a success; after a failure, 30, 60,
// 120, 300 s by the number of failed passes in a row before this one, 300 s
// from then on.
std::chrono::seconds catalog_wait_after(bool succeeded, std::size_t failures_before);

// Passes and sleeps until `shutdown`, read under the engine lock at the top
// of each turn. A pass under way when shutdown comes runs to its end.
void catalog_sync_loop(Engine& engine, const CatalogSyncParts& parts);

// The body of the thread: names it "kv-catalogue", runs the loop, and lets
// its engine reference go when the loop ends.
void catalog_thread_main(std::shared_ptr<Engine> engine, CatalogSyncParts parts);

// Starts the detached thread on `catalog_thread_main`; false when the thread
// cannot be started.
bool start_catalog_thread(std::shared_ptr<Engine> engine, CatalogSyncParts parts);

}  // namespace korvendil::engine
