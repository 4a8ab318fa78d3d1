#!/usr/bin/env bash
# Builds KORVENDIL and runs every test: the ordinary build, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, and a bounded run of each fuzzer.
# KV_FUZZ_SECONDS sets each fuzzer's run time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
fuzz_seconds=${KV_FUZZ_SECONDS:-60}

echo "== include check"
python3 scripts/check_includes.py

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BENCH=ON -DKV_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300

echo "== package: the Debian package, checked, then started from an unpacked root"
# build-package/korvendil_1.8.0_amd64.deb; the started package's screen: build-package/package-start.png.
KV_JOBS=$jobs bash scripts/package.sh
python3 tests/package/check_package.py build-package

echo "== end to end: the demo-style launcher in its real window, driven through WebKitWebDriver"
# Screenshots of each journey's last screen: build/e2e/e2e-screenshots/.
KV_JOBS=$jobs bash scripts/e2e_build.sh build/e2e 47643
ctest --test-dir build/e2e -L e2e --output-on-failure

echo "== the run command without a display, from empty demo folders"
KV_JOBS=$jobs bash tests/demo/run_no_display_test.sh build/run-demo

echo "== build and test under ASan + UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600

echo "== fuzz (${fuzz_seconds}s each)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=OFF -DKV_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build build-fuzz -j "$jobs"
bash scripts/fuzz.sh build-fuzz "$fuzz_seconds"

echo "== all tests passed"
