#!/usr/bin/env bash
# Builds the updater and runs a whole update against the simulated device,
# in real time, with an update log. Extra arguments go to orvik-update-sim,
# e.g. tools/demo.sh --sim-device=B:0203 or --sim-fault=refuse=30:85.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/parallel.sh

tools/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default --target orvik-update-sim >/dev/null

log=build/default/demo-update.log
rm -f "$log"
status=0
build/default/hosts/sim/orvik-update-sim "$@" /s /log "$log" || status=$?
echo "exit status: $status"
if [ -f "$log" ]; then
  echo "update log ($log):"
  cat "$log"
fi
