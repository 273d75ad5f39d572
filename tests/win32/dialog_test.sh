#!/usr/bin/env bash
# The update dialog of orvik-update-sim.exe on an X display, driven by real
# input: it shows the ready state, a click on "Update FW" (xdotool) runs the
# update and the dialog ends at "FW up to date"; OK closes it with status 0.
# The controls are read through the window probe; a screenshot of the ready
# dialog goes to OUT_DIR/dialog-windows.png.
#   dialog_test.sh ORVIK_UPDATE_SIM_EXE ORVIK_DIALOG_PROBE_EXE OUT_DIR
# Exit status 77 (skipped) without a display.
set -uo pipefail

sim_exe=$1
probe_exe=$2
out_dir=$3

if [ -z "${DISPLAY:-}" ]; then
  echo "no X display: run under tests/win32/run-wine-tests.sh"
  exit 77
fi

mkdir -p "$out_dir"
caption="Orvik Update"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
probe() { timeout 90 wine "$probe_exe" "$1" "$caption" "${@:2}" </dev/null 2>/dev/null | tr -d '\r'; }
expect_text() { # id text timeout-ms
  local shown
  shown=$(probe expect-text "$1" "$2" "$3") || fail "control $1 shows '$shown', not '$2'"
}
expect_probe() { # what command id expected
  local got
  got=$(probe "$2" "$3")
  [ "$got" = "$4" ] || fail "$1: '$got', not '$4'"
}
click() { # id
  local xy
  xy=$(probe center "$1") || { fail "no control $1 to click"; return; }
  # shellcheck disable=SC2086
  xdotool mousemove $xy click 1
}

# Real time for the dialog's window timers, virtual time for the protocol's
# pauses: the whole update takes a few seconds.
wine "$sim_exe" --sim-virtual-time </dev/null >"$out_dir/dialog-stdout.txt" 2>/dev/null &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null' EXIT

if ! timeout 90 wine "$probe_exe" wait-window "$caption" 60000 </dev/null >/dev/null 2>&1; then
  echo "FAIL: the dialog did not appear"
  exit 1
fi

# Ready: a device at 2.04.
expect_text 1003 "Device Connected - FW Version:  2.04" 10000
expect_text 1004 "FW ready to update" 10000
expect_probe "Update FW enabled" enabled 1002 1
expect_probe "progress" pos 1001 0

read -r x y w h < <(probe find)
if [ -n "${w:-}" ]; then
  import -window root png:- 2>/dev/null |
    /usr/bin/convert - -crop "${w}x${h}+${x}+${y}" +repage "$out_dir/dialog-windows.png" ||
    fail "no screenshot"
fi

click 1002
# The device resets after the last block and is back 50 poll ticks later.
expect_text 1003 "Device resetting" 30000
expect_text 1004 "Do not disconnect!" 1000
expect_text 1004 "FW up to date" 60000
expect_text 1003 "Device Connected - FW Version:  2.05" 1000
expect_probe "Update FW after the update" enabled 1002 0
# The bar moves after each block that leaves data to send: 5952 of 5964
# bytes after the last such block of the built-in image.
expect_probe "progress after the update" pos 1001 99

click 1 # OK
status=0
timeout 30 wine "$probe_exe" wait-gone "$caption" 20000 </dev/null >/dev/null 2>&1 || fail "OK did not close the dialog"
wait $sim_pid || status=$?
trap - EXIT
[ "$status" -eq 0 ] || fail "exit status $status after OK, not 0"
grep -q "Use /s option to download from command line" "$out_dir/dialog-stdout.txt" ||
  fail "no hint on the console: $(cat "$out_dir/dialog-stdout.txt")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "ok: dialog"
