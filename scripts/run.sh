#!/usr/bin/env bash
# The demo: builds the demo launcher and the page, starts the local demo
# service (our own demo catalogue, news, community, chat and presence, French
# first), then the real launcher window against it. No network is needed.
# The demo service stops when the launcher exits.
#
# Without a display (no DISPLAY nor WAYLAND_DISPLAY) the same launcher runs
# under xvfb-run. Once the launcher writes in its log that the page has drawn
# its first screen with the catalogue's pictures, a screenshot of the screen is
# saved in the demo folder, its path printed, and the launcher is closed. The
# wait is bounded (KV_DEMO_WAIT_SECONDS, 60 by default); a picture that shows
# nothing is taken again until the wait ends, then reported as a failure.
#
# The demo build trusts the demo service's certificate authority and its
# release-signing key, and nothing else; a release build trusts neither. The
# key is made on the first run in build-demo/demo-service (never committed,
# never printed) and kept, so the games installed in the demo stay trusted;
# each demo game is a signed release of the test game that plays a few
# seconds and ends.
#
# KV_DEMO_BUILD names the build folder (build-demo by default), KV_DEMO_DIR
# the demo folder with the service's key, the launcher's folders and the
# screenshot (the build folder by default), KV_DEMO_PORT the service's port
# (47443), KV_JOBS the build's jobs (all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh

demo=${KV_DEMO_BUILD:-$root/build-demo}
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
demo_dir=${KV_DEMO_DIR:-$demo}
mkdir -p "$demo_dir/demo-service"
demo_dir=$(cd "$demo_dir" && pwd)
port=${KV_DEMO_PORT:-47443}
jobs=${KV_JOBS:-$(nproc)}
service_dir=$demo_dir/demo-service
demo_options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=ON
  -DKV_SERVICE_BASE="https://127.0.0.1:$port" -DKV_EXTRA_CA_FILE="$service_dir/ca.pem")
cmake -S . -B "$demo" "${demo_options[@]}" >/dev/null
cmake --build "$demo" -j "$jobs" --target korvendil-test-service
# The demo release key, then the launcher built to trust its public half.
"$demo/tests/korvendil-test-service" --make-key --dir "$service_dir" >/dev/null
trusted_keys=$(cat "$service_dir/trusted-keys.json")
cmake -S . -B "$demo" "${demo_options[@]}" -DKV_TRUSTED_KEYS="$trusted_keys" >/dev/null
cmake --build "$demo" -j "$jobs" --target korvendil korvendil-test-service

# The demo's own folders, apart from a real installation's.
home=$demo_dir/home
export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_STATE_HOME=$home/state
mkdir -p "$XDG_CONFIG_HOME"

service_out=$service_dir/service.out
"$demo/tests/korvendil-test-service" --demo --port "$port" --dir "$service_dir" >"$service_out" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 600); do  # at most 60 s: a cold start signs the demo releases first
  grep -q '^origin ' "$service_out" 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$service_out"; echo "KORVENDIL : le service de démonstration n'a pas démarré."; exit 1; }
  sleep 0.1
done
echo "KORVENDIL : service de démonstration sur https://127.0.0.1:$port"

launcher=$demo/src/main/korvendil
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  status=0
  "$launcher" "$@" || status=$?
  exit "$status"
fi

echo "KORVENDIL : aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY) : le lanceur tourne sous xvfb-run, une capture d'écran sera enregistrée."
shot=$demo_dir/demo-window.png
log=$XDG_STATE_HOME/korvendil/logs/launcher.log
if xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  bash "$root/scripts/demo_window_shot.sh" "$launcher" "$log" "$shot" "${KV_DEMO_WAIT_SECONDS:-60}"; then
  echo "KORVENDIL : capture d'écran : $shot"
else
  exit 1
fi
