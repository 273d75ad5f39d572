#!/usr/bin/env bash
# Makes this folder's recordings again with the simulator of a build
# (default: build/default), each with /record on virtual time, its log kept
# beside it: run after a change that changes what the program sends or
# records, and commit what changed with that change.
#   tests/recordings/regenerate.sh [path/to/orvik-update-sim]
set -euo pipefail
cd "$(dirname "$0")"
sim=$(realpath "${1:-../../build/default/hosts/sim/orvik-update-sim}")

# NAME, then the simulator's options and the program's command line; the
# recording is NAME.jsonl and the log, with /log, NAME.log. The names are
# given as relative ones, so the recordings hold no path of this machine.
record() {
  local name=$1
  shift
  rm -f "$name.jsonl" "$name.log"
  # A run that fails (a refused block) is what some recordings are for.
  "$sim" --sim-virtual-time "$@" /record "$name.jsonl" > /dev/null || true
  test -s "$name.jsonl"
}

record update-s /s /log update-s.log
record refused-block --sim-fault=refuse=30:85 /s /log refused-block.log
record all-two-devices --sim-device=A --sim-device=B:0203 /s /all /log all-two-devices.log
record list --sim-device=A --sim-device=B:0205 /list
