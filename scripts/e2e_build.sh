#!/usr/bin/env bash
# Builds the launcher for the end-to-end journeys in BUILD (default build/e2e):
# the demo-style test build with the automation switch, its service address
# on loopback PORT (default 47643), trusting the test service's certificate
# authority and its release-signing key, made on the first run in
# BUILD/e2e-service and kept, with the update key that signs the test launcher
# packages. Run the journeys with: ctest --test-dir BUILD -L e2e
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/e2e}
port=${2:-47643}
jobs=${KV_JOBS:-$(nproc)}
mkdir -p "$build/e2e-service"
service_dir=$(cd "$build/e2e-service" && pwd)
options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_AUTOMATION=ON
  -DKV_SERVICE_BASE="https://127.0.0.1:$port" -DKV_EXTRA_CA_FILE="$service_dir/ca.pem")
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target korvendil-test-service
"$build/tests/korvendil-test-service" --make-key --dir "$service_dir" >/dev/null
# The update key the self-update journeys sign launcher packages with (minisign, no password).
if [ ! -f "$service_dir/update-key.sec" ]; then
  minisign -G -f -W -p "$service_dir/update-key.pub" -s "$service_dir/update-key.sec" >/dev/null </dev/null
fi
cmake -S . -B "$build" "${options[@]}" -DKV_TRUSTED_KEYS="$(cat "$service_dir/trusted-keys.json")" \
  -DKV_TEST_UPDATE_KEY="$(base64 -w0 "$service_dir/update-key.pub")" >/dev/null
cmake --build "$build" -j "$jobs" --target korvendil korvendil-test-service
