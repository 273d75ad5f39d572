#!/usr/bin/env bash
# The update dialog of orvik-update-sim.exe on an X display, driven by real
# input (xdotool clicks) and read through the window probe.
#   dialog_test.sh SCENARIO ORVIK_UPDATE_SIM_EXE ORVIK_DIALOG_PROBE_EXE OUT_DIR [PLANTED_DLL]
# update:  the ready state, a click on "Update FW" runs the update, the
#          dialog ends at "FW up to date"; OK closes it with status 0. A
#          screenshot of the ready dialog goes to OUT_DIR/dialog-windows.png.
# failure: the program copied to updater.exe, its device refusing block 30
#          with 0x85: the failure box is captioned "updater"; after it the
#          dialog stays in its failed state.
# deferred: Esc during the transfer: the dialog stays until the device has
#          its end of data and RESET (the simulator's trace), then ends at
#          once with status 0.
# session: the end of the session: WM_QUERYENDSESSION is answered yes
#          before the transfer and no during it (DATA block 80 in the
#          trace); WM_ENDSESSION during it (block 100) is held until the end
#          of data and RESET, then the dialog ends at once with status 0.
# waiting: orvik-update.exe itself (pass it as the program) on Wine's own
#          HID devices: no device, so the dialog waits and polls; Esc closes
#          it with status 0. It runs from a folder of its own, beside
#          PLANTED_DLL under the names of the DLLs it loads at run time, and
#          each of them must come from the system folder (system_dlls.sh).
# Exit status 77 (skipped) without a display.
set -uo pipefail

scenario=$1
sim_exe=$2
probe_exe=$3
out_dir=$4
planted_dll=${5:-}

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
# Every wait ends as soon as the dialog shows what it waits for; the bound
# only decides when a state that never comes fails the test. It is loose
# for a loaded machine, and short once a check has failed, so that a broken
# dialog fails the test well within its CTest timeout.
wait_ms() { if [ "$failures" -eq 0 ]; then echo 30000; else echo 1000; fi; }
probe_in() { # window command [args...]
  timeout 60 wine "$probe_exe" "$2" "$1" "${@:3}" </dev/null 2>/dev/null | tr -d '\r'
}
probe() { probe_in "$caption" "$@"; }
expect_text_in() { # window id text
  local shown
  shown=$(probe_in "$1" expect-text "$2" "$3" "$(wait_ms)") || fail "$1: control $2 shows '$shown', not '$3'"
}
expect_text() { expect_text_in "$caption" "$@"; }
expect_probe() { # what command id expected
  local got
  got=$(probe "$2" "$3")
  [ "$got" = "$4" ] || fail "$1: '$got', not '$4'"
}
click_in() { # window id
  local xy
  xy=$(probe_in "$1" center "$2") || { fail "$1: no control $2 to click"; return; }
  # shellcheck disable=SC2086
  xdotool mousemove $xy click 1
}
click() { click_in "$caption" "$1"; }
wait_window() { # window
  timeout 60 wine "$probe_exe" wait-window "$1" "$(wait_ms)" </dev/null >/dev/null 2>&1
}
wait_gone() { # window
  timeout 60 wine "$probe_exe" wait-gone "$1" "$(wait_ms)" </dev/null >/dev/null 2>&1
}

program=$sim_exe
sim_args=(--sim-virtual-time)
if [ "$scenario" = failure ]; then
  # The box is captioned with the program's name.
  program=$out_dir/updater.exe
  cp "$sim_exe" "$program"
  sim_args+=(--sim-fault=refuse=30:85)
elif [ "$scenario" = deferred ] || [ "$scenario" = session ]; then
  sim_trace=$out_dir/dialog-$scenario-sim-trace.txt
  rm -f "$sim_trace"
  sim_args+=("--sim-trace=Z:$sim_trace")
elif [ "$scenario" = waiting ]; then
  sim_args=()
  # shellcheck source=tests/win32/system_dlls.sh
  . "$(dirname "$0")/system_dlls.sh"
  [ -f "$planted_dll" ] || { echo "FAIL: no DLL to plant: '$planted_dll'"; exit 1; }
  rm -rf "$out_dir/planted"
  plant_dlls "$out_dir/planted" "$sim_exe" "$planted_dll"
  program=$out_dir/planted/$(basename "$sim_exe")
fi
trace=$out_dir/dialog-$scenario-trace.txt

# Real time for the dialog's window timers, virtual time for the protocol's
# pauses: a whole update takes a few seconds. Wine traces what it loads.
WINEDEBUG=+loaddll wine "$program" ${sim_args[@]+"${sim_args[@]}"} </dev/null \
  >"$out_dir/dialog-$scenario-stdout.txt" 2>"$trace" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null' EXIT

if ! wait_window "$caption"; then
  echo "FAIL: the dialog did not appear"
  exit 1
fi

if [ "$scenario" != waiting ]; then
  # Ready: a device at 2.04.
  expect_text 1003 "Device Connected - FW Version:  2.04"
  expect_text 1004 "FW ready to update"
  expect_probe "Update FW enabled" enabled 1002 1
  expect_probe "progress" pos 1001 0
fi

close_key=""
case "$scenario" in
waiting)
  expect_text 1003 "Device Not Found"
  expect_text 1004 "Waiting..."
  expect_probe "Update FW while waiting" enabled 1002 0
  # Esc ends the dialog as Cancel does; the keyboard focus is on OK.
  close_key=Escape
  # By now it has looked for devices, held the timer period for the dialog
  # and made the progress bar's class.
  expect_system_dlls "$trace" "${ORVIK_RUNTIME_DLLS[@]}"
  ;;
update)
  read -r x y w h < <(probe find)
  if [ -n "${w:-}" ]; then
    import -window root png:- 2>/dev/null |
      /usr/bin/convert - -crop "${w}x${h}+${x}+${y}" +repage "$out_dir/dialog-windows.png" ||
      fail "no screenshot"
  fi

  click 1002
  # The device resets after the last block and is back 50 poll ticks later.
  expect_text 1003 "Device resetting"
  expect_text 1004 "Do not disconnect!"
  expect_text 1004 "FW up to date"
  expect_text 1003 "Device Connected - FW Version:  2.05"
  expect_probe "Update FW after the update" enabled 1002 0
  # The bar moves after each block that leaves data to send: 5952 of 5964
  # bytes after the last such block of the built-in image.
  expect_probe "progress after the update" pos 1001 99
  ;;
deferred)
  click 1002
  expect_text 1004 "Downloading..."
  reset_before=$(grep -c " SET 00ff" "$sim_trace" 2>/dev/null)
  # Esc mid-transfer: remembered, the dialog ends after the RESET.
  close_key=Escape
  ;;
session)
  # Asked as the trace shows the blocks, while the transfer runs: the
  # probes watch it from before the click.
  probe query-end "Z:$sim_trace" " SET 000220000a" "$(wait_ms)" >"$out_dir/dialog-query.txt" &
  query_pid=$!
  probe end-session "Z:$sim_trace" " SET 000220800c" "$(wait_ms)" >"$out_dir/dialog-end.txt" &
  end_pid=$!
  answer=$(probe query-end - - "$(wait_ms)")
  [ "$answer" = 1 ] || fail "the query before the transfer: '$answer', not '1'"
  click 1002
  wait $query_pid
  wait $end_pid
  [ "$(cat "$out_dir/dialog-query.txt")" = 0 ] ||
    fail "the query during the transfer: '$(cat "$out_dir/dialog-query.txt")', not '0'"
  [ "$(cat "$out_dir/dialog-end.txt")" = 0 ] ||
    fail "WM_ENDSESSION during the transfer: '$(cat "$out_dir/dialog-end.txt")', not '0'"
  close_key=none
  ;;
failure)
  click 1002
  if wait_window updater; then
    expect_text_in updater 65535 "Programming failure, Device reports -123 error"
    click_in updater 1 # its OK
    wait_gone updater || fail "OK did not close the failure box"
  else
    fail "no failure box captioned updater"
  fi
  # Failed: the labels as they were, the button disabled, the bar where the
  # 30 accepted blocks (960 of 5964 bytes) left it.
  expect_text 1003 "Device Connected - FW Version:  2.04"
  expect_text 1004 "Downloading..."
  expect_probe "Update FW after the failure" enabled 1002 0
  expect_probe "progress after the failure" pos 1001 16
  ;;
*)
  echo "unknown scenario $scenario" >&2
  exit 2
  ;;
esac

if [ "$close_key" = none ]; then
  : # it ends by itself
elif [ -n "$close_key" ]; then
  xdotool key "$close_key"
else
  click 1 # OK
fi
status=0
wait_gone "$caption" || fail "OK did not close the dialog"
wait $sim_pid || status=$?
trap - EXIT
if [ "$scenario" = deferred ] || [ "$scenario" = session ]; then
  if [ "${reset_before:-0}" -ne 0 ]; then
    echo "note: the transfer ended before Esc; its deferral was not seen"
  fi
  blocks=$(grep -c " SET 0002[^0]" "$sim_trace" 2>/dev/null || true)
  [ "$(grep -c " SET 00ff" "$sim_trace")" -eq 1 ] || fail "the device got no RESET"
  [ "$(grep -c " SET 00020000" "$sim_trace")" -eq 1 ] || fail "the device got no end of data"
  [ "$blocks" -eq 187 ] || fail "$blocks blocks sent, not 187"
fi
[ "$status" -eq 0 ] || fail "exit status $status after OK, not 0"
grep -q "Use /s option to download from command line" "$out_dir/dialog-$scenario-stdout.txt" ||
  fail "no hint on the console: $(cat "$out_dir/dialog-$scenario-stdout.txt")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "ok: dialog $scenario"
