#!/usr/bin/env bash
# The run command's first run without a display, from empty demo folders: a
# demo folder made in a temporary folder (the demo service's key and
# authority made fresh, a launcher with no cache, catalogue or picture yet),
# built in BUILD. The run must end well and save a picture that is not blank
# and shows the launcher's top bar above the catalogue, its posters drawn.
#   run_no_display_test.sh BUILD [PORT]
# The picture is kept as BUILD/run-no-display.png; on failure the run's output
# and the launcher's log are kept beside it.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:?build folder}
port=${2:-47543}
mkdir -p "$build"
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -f "$build"/run-no-display.*

out=$build/run-no-display.out
status=0
env -u DISPLAY -u WAYLAND_DISPLAY KV_DEMO_BUILD="$build" KV_DEMO_DIR="$work/demo" KV_DEMO_PORT="$port" \
  bash scripts/run.sh >"$out" 2>&1 || status=$?
shot=$work/demo/demo-window.png
log=$work/demo/home/state/korvendil/logs/launcher.log

fail() {
  echo "FAIL $1"
  tail -n 5 "$out"
  [ -f "$log" ] && cp "$log" "$build/run-no-display.log"
  echo "kept: $out${log:+ and $build/run-no-display.log}"
  exit 1
}
[ "$status" -eq 0 ] || fail "the run command ended with status $status"
grep -qxF "KORVENDIL : capture d'écran : $shot" "$out" || fail "the run command announced no screenshot"
cp "$shot" "$build/run-no-display.png"
reason=$(python3 scripts/demo_shot.py check "$shot" --catalogue) ||
  fail "the saved picture: $reason (kept: $build/run-no-display.png)"
rm -f "$out"
echo "PASS the first run without a display saved the catalogue: $build/run-no-display.png"
