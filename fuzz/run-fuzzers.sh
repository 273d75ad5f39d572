#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, address and
# undefined-behaviour sanitizers) and runs each one from its seed corpus in
# fuzz/corpus/<target>. Fails on any finding: a crash, a sanitizer report, a
# broken property, a hang (-timeout) or a leak. The input that caused it is
# kept as build/fuzz/artifacts/<target>-crash-*; replay it with
# build/fuzz/fuzz/<target> <file> (fuzz/README.md).
#
# Under CI=true the run is the same for the same tree: each target gets a
# seed made from the tree's id (git rev-parse HEAD^{tree}), a fixed number of
# inputs (FUZZ_RUNS_<target> below, about a minute each on two cores) and an
# empty working corpus beside the committed seeds, so a commit gets one
# answer however often it is tested. Elsewhere each target runs for a time
# with a fresh seed and keeps its working corpus between runs.
#   FUZZ_SECONDS  time per target outside CI (default 60)
#   FUZZ_TARGETS  targets to run (default: all six)
#   FUZZ_SEED     a seed for every target, to repeat a run (a CI run prints its own)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/parallel.sh
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"fuzz_device_replies fuzz_enumeration fuzz_command_line fuzz_dialog fuzz_report_descriptor fuzz_recording"}
out=$root/build/fuzz

# Inputs per target in CI: what one target ran in 60 s from its committed
# seeds and an empty working corpus, confined to two cores (taskset -c 0,1),
# rounded down (fuzz/README.md says how they were measured).
declare -A runs=(
  [fuzz_device_replies]=120000
  [fuzz_enumeration]=700000
  [fuzz_command_line]=190000
  [fuzz_dialog]=18000
  [fuzz_report_descriptor]=4500000
  [fuzz_recording]=500000
)

deterministic=0
if [ "${CI:-}" = true ]; then
  deterministic=1
fi

# What the CI seeds are made from: the tree's id, or outside a git checkout
# a digest of every file but the build's.
tree_id() {
  if git -C "$root" rev-parse --verify -q 'HEAD^{tree}' 2>/dev/null; then
    return
  fi
  (cd "$root" && find . \( -path ./build -o -path ./dist -o -path ./.git \) -prune -o -type f -print0 |
    LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
}

# A target's seed: 1 to 2^31-1 (libFuzzer takes 0 for "pick one").
seed_of() {
  local digest
  digest=$(printf '%s %s' "$1" "$2" | sha256sum | cut -c1-8)
  echo $(((16#$digest % 2147483647) + 1))
}

cmake --preset fuzz >/dev/null
# shellcheck disable=SC2086
cmake --build --preset fuzz --target $targets

mkdir -p "$out/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# In CI the targets run at fixed addresses where the system allows it
# (setarch -R): some paths of the code under test still follow where the
# heap and the stack lie.
fixed_addresses=()
if [ "$deterministic" -eq 1 ]; then
  tree=$(tree_id)
  echo "== deterministic fuzzing of tree $tree"
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_addresses=(setarch "$(uname -m)" -R)
  else
    echo "setarch -R is not allowed here: addresses vary from run to run"
  fi
fi
status=0
for target in $targets; do
  # New inputs go to the build folder; the committed seeds are only read.
  work=$out/corpus/$target
  log=$out/$target.log
  if [ "$deterministic" -eq 1 ]; then
    rm -rf "$work"
    seed=${FUZZ_SEED:-$(seed_of "$tree" "$target")}
    # No rereading of the working corpus on a timer, and no mutations from
    # compared values, which hold addresses that differ from run to run.
    limit=(-runs="${runs[$target]}" -reload=0 -use_cmp=0)
    echo "== $target: seed $seed, ${runs[$target]} inputs"
  else
    seed=${FUZZ_SEED:-0}
    limit=(-max_total_time="$seconds")
    echo "== $target: ${seconds}s"
  fi
  mkdir -p "$work"
  if "${fixed_addresses[@]}" "$out/fuzz/$target" "${limit[@]}" -seed="$seed" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
      "$work" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    # Coverage and counts, without the figures that depend on the machine.
    grep -aE '^#[0-9]+[[:space:]]+DONE' "$log" | sed -E 's/ (lim|exec\/s): .*//' || true
    grep -aE '^stat::number_of_executed_units|^stat::new_units_added' "$log" || true
    # The same inputs give the same new units: their names are their digests.
    echo "working corpus: $(find "$work" -type f | wc -l) units, digest $(
      find "$work" -type f -printf '%f\n' | LC_ALL=C sort | sha256sum | cut -c1-16)"
  else
    echo "!! $target: finding (log $log)"
    grep -aE 'fuzz property broken|ERROR: |SUMMARY|runtime error' "$log" || tail -n 30 "$log"
    grep -aE '^INFO: Seed: ' "$log" || true
    unit=$(grep -aoE 'Test unit written to .*' "$log" | sed 's/^Test unit written to //' | tail -n 1)
    if [ -n "$unit" ]; then
      echo "input: $unit"
      echo "replay: $out/fuzz/$target $unit"
    fi
    if [ "$deterministic" -eq 1 ]; then
      echo "the whole run again: CI=true FUZZ_TARGETS=$target fuzz/run-fuzzers.sh (this tree)"
    fi
    status=1
  fi
done
exit $status
