#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for a bounded time, in parallel, each from
# its seed corpus in fuzz/corpus/<name>. Fails when any fuzzer finds a crash.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Inputs that make a fuzzer fail are kept beside the build, to be replayed.
crashes="$build/fuzz-crashes"
mkdir -p "$crashes"

pids=()
names=()
for fuzzer in "$build"/fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer" _fuzz)
  mkdir -p "$work/$name"
  seeds="$root/fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=""
  ( cd "$work/$name" && ASAN_OPTIONS=detect_leaks=1 "$fuzzer" -max_total_time="$seconds" \
      -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$crashes/$name-" \
      "$work/$name" $seeds \
      >"$work/$name.log" 2>&1 ) &
  pids+=($!)
  names+=("$name")
done

status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: $(grep -E '^stat::number_of_executed_units' "$work/${names[$i]}.log" | awk '{print $2}') runs, no fault"
  else
    echo "fuzz ${names[$i]}: FAILED"
    tail -n 60 "$work/${names[$i]}.log"
    status=1
  fi
done
exit $status
