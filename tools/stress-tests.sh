#!/usr/bin/env bash
# Runs the tests whose outcome could depend on how fast the machine is (the
# real Qt dialog, the programs run as child processes, the Windows build
# under Wine) again and again on a machine made busy on purpose, so that a
# test which counts on timing fails here and not in CI.
#   tools/stress-tests.sh [ROUNDS]     ROUNDS per phase, default 5
# Phase "loaded": one busy loop per core beside the tests.
# Phase "two cores": the tests confined to two cores (taskset), with a busy
# loop on each of them, as on a small CI machine that runs something else.
# Each round runs the Linux suites (ctest --preset default) and then
# tests/win32/run-wine-tests.sh. Logs go to build/stress/. Prints
# "N passed, N failed" (rounds) and fails when any round failed.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
case "$rounds" in
'' | *[!0-9]* | 0) echo "usage: $0 [ROUNDS]" >&2; exit 2 ;;
esac

command -v taskset >/dev/null || { echo "taskset (util-linux) is needed" >&2; exit 1; }
cores=$(nproc)
[ "$cores" -ge 2 ] || { echo "needs at least two cores, this process has $cores" >&2; exit 1; }
# The first two cores this process may run on.
two_cores=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  while IFS=- read -r first last; do seq "$first" "${last:-$first}"; done | head -2 | paste -sd,)

# Build first, on an idle machine: the rounds measure the tests, not the
# compiler.
tools/install-deps.sh all
. tools/parallel.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows >/dev/null

logs=build/stress
rm -rf "$logs"
mkdir -p "$logs"

load_pids=()
stop_load() {
  for pid in ${load_pids[@]+"${load_pids[@]}"}; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in ${load_pids[@]+"${load_pids[@]}"}; do
    wait "$pid" 2>/dev/null || true
  done
  load_pids=()
}
trap stop_load EXIT
start_load() { # count [taskset cpu list]
  local n
  for n in $(seq "$1"); do
    if [ -n "${2:-}" ]; then
      taskset -c "$2" bash -c 'while :; do :; done' &
    else
      bash -c 'while :; do :; done' &
    fi
    load_pids+=($!)
  done
}

passed=0
failed=0
run_round() { # phase round [taskset prefix...]
  local phase=$1 round=$2 log
  shift 2
  log=$logs/${phase// /-}-$round.log
  # A fresh machine-sized job count: nproc answers for the confined cores.
  if env -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL "$@" bash -c \
    '. tools/parallel.sh && ctest --preset default && tests/win32/run-wine-tests.sh' \
    >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "$phase, round $round: passed"
  else
    failed=$((failed + 1))
    echo "$phase, round $round: FAILED (log $log)"
    # What failed, or else the end of the log: where the round stopped.
    local failures='\*\*\*Failed|\*\*\*Timeout|FAIL:|Failure|Expected|Which is'
    if grep -qE "$failures" "$log"; then
      grep -E "$failures" "$log" | head -20 || true
    else
      tail -n 10 "$log"
    fi
  fi
}

start_load "$cores"
for round in $(seq "$rounds"); do
  run_round loaded "$round"
done
stop_load

start_load 2 "$two_cores"
for round in $(seq "$rounds"); do
  run_round "two cores" "$round" taskset -c "$two_cores"
done
stop_load

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
