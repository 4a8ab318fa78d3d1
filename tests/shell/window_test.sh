#!/usr/bin/env bash
# Runs one window test of the shell under a virtual display and a session bus
# of its own, with the openbox window manager (minimising needs one).
#   window_test.sh <shell_probe> <test>
#   window_test.sh <launcher_probe> launcher:<scenario>
# Exit 77 (skipped) when no display can be made.
set -uo pipefail
probe=$1
test=$2

if [ -z "${KV_WINDOW_TEST_INNER:-}" ]; then
  for tool in xvfb-run dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
  done
  if ! xvfb-run -a -s "-screen 0 1600x1000x24" true >/dev/null 2>&1; then
    echo "SKIP: no virtual display"
    exit 77
  fi
  export KV_WINDOW_TEST_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "${wm:-}" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CONFIG_HOME"
state=$XDG_CONFIG_HOME/com.halbrecontier.korvendil/.window-state.json

if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # openbox owns the screen once it has set its supporting-window property.
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
    sleep 0.1
  done
fi

case $test in
  bridge | csp | isolation)
    "$probe" page "$test"
    ;;
  single-instance)
    [ -n "${wm:-}" ] || { echo "SKIP: no window manager to minimise the window"; exit 77; }
    "$probe" single-instance
    ;;
  window-state)
    "$probe" state-save 1000 700 120 90 || exit 1
    echo "--- saved: $(tr -d ' \n' <"$state")"
    "$probe" state-check 1000 700 || exit 1
    printf '{"main": {"width": 1000, "hei' >"$state"
    "$probe" state-check 1280 800 || exit 1
    printf '{"main": {"width": 0, "height": 700}}' >"$state"
    "$probe" state-check 1280 800
    ;;
  run-events)
    "$probe" signal
    ;;
  folder-chooser)
    mkdir -p "$work/Bibliothèque de jeux"
    "$probe" chooser "$work/Bibliothèque de jeux"
    ;;
  launcher:*)
    # The real launcher's setup and exit (launcher_probe), with a HOME of its own.
    mkdir -p "$work/home"
    HOME=$work/home "$probe" "${test#launcher:}"
    ;;
  *)
    echo "unknown window test $test"
    exit 2
    ;;
esac
