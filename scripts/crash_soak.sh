#!/usr/bin/env bash
# Crash-injection soak: the crash test's child killed KV_CRASH_KILLS times
# (1000 by default) over every stage of the install and the update and over
# library moves on one volume and across volumes, each kill followed by a
# fresh start on the same folders, its checks and the next update or move.
# KV_CRASH_SEED repeats a run's delays. Builds in build-soak unless
# KV_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KV_BUILD_DIR:-build-soak}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target korvendil_crash_integration_tests
KV_CRASH_KILLS=${KV_CRASH_KILLS:-1000} "$build/tests/korvendil_crash_integration_tests"
