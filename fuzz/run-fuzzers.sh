#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, address and
# undefined-behaviour sanitizers) and runs each one for a bounded time from
# its seed corpus in fuzz/corpus/<target>. Fails on any finding: a crash, a
# sanitizer report, a broken property, a hang (-timeout) or a leak. The input
# that caused it is kept as build/fuzz/artifacts/<target>-crash-*; replay it
# with build/fuzz/fuzz/<target> <file>.
#   FUZZ_SECONDS  time per target (default 60)
#   FUZZ_TARGETS  targets to run (default: all five)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/parallel.sh
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"fuzz_device_replies fuzz_enumeration fuzz_command_line fuzz_dialog fuzz_report_descriptor"}
out=$root/build/fuzz

cmake --preset fuzz >/dev/null
# shellcheck disable=SC2086
cmake --build --preset fuzz --target $targets

mkdir -p "$out/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in $targets; do
  # New inputs go to the build folder; the committed seeds are only read.
  work=$out/corpus/$target
  log=$out/$target.log
  mkdir -p "$work"
  echo "== $target: ${seconds}s"
  if "$out/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
      "$work" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    grep -aE '^stat::number_of_executed_units|^Done' "$log" || true
  else
    echo "!! $target: finding (log $log)"
    grep -aE 'fuzz property broken|ERROR: |SUMMARY|runtime error|Test unit written' "$log" || tail -n 30 "$log"
    status=1
  fi
done
exit $status
