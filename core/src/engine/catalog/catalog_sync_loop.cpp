/*
 * Repeats the catalogue pass on a detached thread, choosing each sleep from the pass's result and
 * the run of failures before it. The thread shares ownership of the engine, so the engine cannot
 * be destroyed while the loop uses it.
 */
#include "engine/catalog/catalog_sync_loop.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/engine.hpp"

namespace korvendil::engine {

namespace {

constexpr std::array<std::chrono::seconds, 5> kRetryWaits{
    std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(120), std::chrono::seconds(300),
    std::chrono::seconds(300)};

}  // namespace

std::chrono::seconds catalog_wait_after(bool succeeded, std::size_t failures_before) {
    if (succeeded) return kCatalogSyncPeriod;
    // The index stops at the last entry: after 7 earlier failures, min(7, 4) picks 300 s.
    return kRetryWaits[std::min(failures_before, kRetryWaits.size() - 1)];
}

void catalog_sync_loop(Engine& engine, const CatalogSyncParts& parts) {
    std::size_t failures = 0;
    while (true) {
        if (engine.lock()->shutdown) return;
        const bool succeeded = sync_catalog(engine, parts);
        // Computed before the count moves on, so a first failure uses index 0 and waits 30 s.
        const auto wait = catalog_wait_after(succeeded, failures);
        failures = succeeded ? 0 : failures + 1;
        // The engine lock is released here: the signal's mutex is never taken under it.
        engine.catalog_wake.wait(*engine.time.waiter, wait);
    }
}

void catalog_thread_main(std::shared_ptr<Engine> engine, CatalogSyncParts parts) {
    pthread_setname_np(pthread_self(), "kv-catalogue");
    catalog_sync_loop(*engine, parts);
    engine.reset();
}

bool start_catalog_thread(std::shared_ptr<Engine> engine, CatalogSyncParts parts) {
    try {
        // Engine and parts are moved into the thread, leaving no reference to the caller's stack
        // once detached.
        std::thread thread(catalog_thread_main, std::move(engine), std::move(parts));
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace korvendil::engine
