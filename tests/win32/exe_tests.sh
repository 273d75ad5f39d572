#!/usr/bin/env bash
# Checks of the Windows executables as a user (or a packager) meets them.
#   exe_tests.sh CHECK ORVIK_UPDATE_EXE ORVIK_UPDATE_SIM_EXE SOURCE_DIR VERSION PLANTED_DLL PROBE_EXE
#                [LINUX_SIM]
# CHECK: no-device | sim-update | sim-record | usage | resources | imports |
# system-dlls | session-end; VERSION: the project's version (project() in
# CMakeLists.txt), major.minor.patch; PLANTED_DLL: a DLL to plant beside a copy of
# orvik-update.exe (system_dlls.sh); PROBE_EXE: orvik-dialog-probe.exe;
# LINUX_SIM: the Linux build's orvik-update-sim, which replays what the
# Windows programs recorded (sim-record).
# Runs under the Wine session that run-wine-tests.sh sets up.
set -uo pipefail

check=$1
update_exe=$2
sim_exe=$3
source_dir=$4
version=${5:-}
planted_dll=${6:-}
probe_exe=${7:-}
linux_sim=${8:-}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_eq() { # what expected actual
  if [ "$2" != "$3" ]; then
    fail "$1: '$3', not '$2'"
  fi
}
# The bytes of file $2 are exactly $3.
expect_bytes() { # what file bytes
  printf '%s' "$3" >expected
  if ! cmp -s expected "$2"; then
    fail "$1"
    echo "  expected:"; od -c expected | head -20
    echo "  actual:"; od -c "$2" | head -20
  fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Runs a Windows program; its stdout goes to the file out, its status to $status.
run() {
  status=0
  timeout 120 wine "$@" </dev/null >out 2>err || status=$?
}

# An update-log entry: MM/DD/YY HH:MM:SS : message, stored with CR LF.
entry_re='^[0-9][0-9]/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] : '

case "$check" in
no-device)
  # Wine's own HID stack lists a mouse and a keyboard of another vendor.
  before=$(date +%m/%d/%y)
  run "$update_exe" /s /log update.log
  after=$(date +%m/%d/%y)
  expect_bytes "console text" out $'Downloading via command line\r\nNo Orvik2 device connected\r\n'
  expect_eq "exit status" 1 "$status"
  log=$(cat update.log)
  expect_eq "one log entry, CR LF" 1 "$(grep -c $'\r$' update.log)"
  grep -Eq "${entry_re}No Orvik2 device connected"$'\r$' update.log || fail "log entry format: $log"
  # The time stamp is the local date now.
  date_logged=${log:0:8}
  [ "$date_logged" = "$before" ] || [ "$date_logged" = "$after" ] ||
    fail "log date $date_logged is not today ($before)"
  ;;

sim-update)
  expected=$'Downloading via command line\r\nDownload starting .........Device resetting... \r\n'
  expected+=$'Do NOT disconnect device until download complete!\r\nFW update successful\r\n'
  for run_no in 1 2; do
    run "$sim_exe" --sim-virtual-time /s /log update.log
    expect_bytes "console text of run $run_no" out "$expected"
    expect_eq "exit status of run $run_no" 0 "$status"
  done
  # Each run appended its entry; every line ends in CR LF.
  expect_eq "log lines" 2 "$(wc -l <update.log)"
  expect_eq "CR LF lines" 2 "$(grep -c $'\r$' update.log)"
  expect_eq "entries of the update" 2 \
    "$(grep -Ec "${entry_re}Orvik2-A firmware updated from  2\.04 to  2\.05"$'\r$' update.log)"
  # A refused block ends the run with status 1.
  run "$sim_exe" --sim-virtual-time --sim-fault=refuse=30:85 /s
  expect_eq "exit status of a refused block" 1 "$status"
  grep -q $'Orvik2 download failure: -123\r$' out || fail "refusal text: $(cat out)"
  ;;

usage)
  # /? prints the usage and ends at once with status 0: no device is looked
  # for and no dialog waits for one (Wine lists none of the family).
  run "$update_exe" '/?'
  expect_eq "exit status of /?" 0 "$status"
  head -n 1 out | grep -q '^Usage: orvik-update ' || fail "usage text: $(head -n 3 out)"
  for option in '/s ' '/log FILE' '/device NAME' '/all' '/list' '/json' '--list' '--json' '/record FILE' '--record' '/verbose' '--verbose' '/version' '--help'; do
    grep -qF -- "$option" out || fail "the usage does not name $option"
  done
  grep -qv $'\r$' out && fail "a usage line without CR LF"
  # --version says the project's version, which the version resource
  # carries too (the resources check): both come from project().
  [ -n "$version" ] || fail "no project version given"
  for arg in --version /VERSION; do
    run "$update_exe" /s "$arg"
    expect_eq "exit status of $arg" 0 "$status"
    expect_bytes "text of $arg" out "orvik-update $version (built-in firmware 2.05)"$'\r\n'
  done
  ;;

resources)
  for exe in "$update_exe" "$sim_exe"; do
    name=$(basename "$exe")
    listing=$(wrestool -l "$exe")
    for want in "--type='BIN' --name=101 --language=1033" "--type='BIN' --name=102 --language=1033" \
      "--type=5 --name=104 --language=1033" "--type=24 --name=1 --language=1033" \
      "--type=16 --name=1 --language=1033"; do
      grep -qF -- "$want" <<<"$listing" || fail "$name lacks resource $want"
    done
    for image in 101:orvik2-b.bin 102:orvik2-a.bin; do
      wrestool -x --raw --type=BIN --name="${image%%:*}" "$exe" >image.bin
      cmp -s image.bin "$source_dir/firmware/${image#*:}" || fail "$name: BIN ${image%%:*} differs from ${image#*:}"
    done
    # The dialog: an extended template (version 1) of 5 controls at 0, 0, 240 x 144.
    head_bytes=$(wrestool -x --raw --type=5 --name=104 "$exe" | od -An -tx1 -N26 | tr -d ' \n')
    expect_eq "$name: dialog 104 header" "0100ffff" "${head_bytes:0:8}"
    expect_eq "$name: dialog 104 controls and size" "050000000000f0009000" "${head_bytes:32:20}"
    manifest=$(wrestool -x --raw --type=24 --name=1 "$exe")
    grep -q 'level="asInvoker"' <<<"$manifest" || fail "$name: manifest not asInvoker"
    grep -q 'uiAccess="false"' <<<"$manifest" || fail "$name: manifest asks for UI access"
    grep -q '<dpiAware[^>]*>true</dpiAware>' <<<"$manifest" || fail "$name: manifest not DPI-aware"
    grep -Eq '<dpiAwareness[^>]*>PerMonitorV2(,[^<]*)?</dpiAwareness>' <<<"$manifest" ||
      fail "$name: manifest not per-monitor DPI-aware (PerMonitorV2)"
    grep -q '<consoleAllocationPolicy xmlns="http://schemas.microsoft.com/SMI/2024/WindowsSettings">detached</consoleAllocationPolicy>' <<<"$manifest" ||
      fail "$name: manifest does not keep Explorer from making a console"
    grep -qi 'Common-Controls' <<<"$manifest" && fail "$name: manifest depends on a common-controls version"
    grep -q "<assemblyIdentity[^>]*version=\"$version.0\"" <<<"$manifest" ||
      fail "$name: manifest's version is not $version.0"
    # The version resource's strings, as Explorer's Details and an
    # inventory tool read them: "Key|Value|" pairs of its UTF-16 text.
    strings_found=$(wrestool -x --raw --type=16 --name=1 "$exe" | strings -el | tr '\n' '|')
    program=${name%.exe}
    description="Orvik2 firmware updater"
    [ "$program" = orvik-update-sim ] && description="Orvik2 firmware updater on a simulated device"
    for pair in "OriginalFilename|$name" "InternalName|$program" "ProductName|Orvik Update" \
      "FileDescription|$description" "FileVersion|$version" "ProductVersion|$version"; do
      grep -qF -- "|$pair|" <<<"|$strings_found" || fail "$name: version resource lacks $pair ($strings_found)"
    done
    # The binary version too: FILEVERSION's 32-bit halves, major.minor and
    # patch.0, follow the fixed part's signature 0xFEEF04BD.
    IFS=. read -r major minor patch <<<"$version"
    fixed=$(wrestool -x --raw --type=16 --name=1 "$exe" | od -An -tx1 -v | tr -d ' \n')
    want=$(printf 'bd04effe00000100%02x%02x%02x%02x0000%02x%02x' $((minor & 255)) $((minor >> 8)) \
      $((major & 255)) $((major >> 8)) $((patch & 255)) $((patch >> 8)))
    grep -q "$want" <<<"$fixed" || fail "$name: FILEVERSION is not $version.0"
  done
  ;;

imports)
  # Only libraries the system knows may be imported: the system loads them
  # from its own folder. Any other (version.dll, a classic planting target)
  # would be looked for beside the executable first; hid.dll, winmm.dll and
  # comctl32.dll are loaded at run time from the system folder instead
  # (system-dlls), and the C++ runtime is linked in.
  allowed="advapi32.dll kernel32.dll msvcrt.dll setupapi.dll user32.dll"
  for exe in "$update_exe" "$sim_exe"; do
    name=$(basename "$exe")
    headers=$(x86_64-w64-mingw32-objdump -p "$exe")
    grep -Eq '^Magic[[:space:]]+020b' <<<"$headers" || fail "$name is not a 64-bit image"
    grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$headers" || fail "$name is not a console program"
    dlls=$(grep 'DLL Name:' <<<"$headers" | awk '{print tolower($3)}' | sort | tr '\n' ' ')
    [ -n "$dlls" ] || fail "$name: no import table read"
    for dll in $dlls; do
      case " $allowed " in
      *" $dll "*) ;;
      *) fail "$name imports $dll, which is not one of $allowed" ;;
      esac
    done
    # A delay-loaded DLL is found by a plain name search at its first call,
    # and is in no import table. GNU ld leaves the delay-import directory
    # empty but links the helper that loads them.
    grep -Eq '^Entry d 0+ 0+ Delay Import Directory' <<<"$headers" ||
      fail "$name has delay-loaded imports: $(grep 'Delay Import Directory' <<<"$headers")"
    symbols=$(x86_64-w64-mingw32-nm "$exe" 2>/dev/null)
    [ -n "$symbols" ] || fail "$name has no symbols to find a delay-load helper in"
    grep -q ' __delayLoadHelper2$' <<<"$symbols" &&
      fail "$name has delay-loaded imports (it links __delayLoadHelper2)"
    echo "$name imports: $dlls"
  done
  ;;

system-dlls)
  # A command-line run looks for devices through hid.dll and holds the
  # timer period through winmm.dll (comctl32.dll only comes with the
  # dialog: dialog_test.sh waiting).
  # shellcheck source=tests/win32/system_dlls.sh
  . "$source_dir/tests/win32/system_dlls.sh"
  [ -f "$planted_dll" ] || fail "no DLL to plant: '$planted_dll'"
  plant_dlls planted "$update_exe" "$planted_dll"
  status=0
  WINEDEBUG=+loaddll timeout 120 wine "planted/$(basename "$update_exe")" /s </dev/null >out 2>trace ||
    status=$?
  expect_eq "exit status without a device" 1 "$status"
  expect_bytes "console text" out $'Downloading via command line\r\nNo Orvik2 device connected\r\n'
  expect_system_dlls trace hid.dll winmm.dll
  ;;

session-end)
  # The end of the session during a /s run of orvik-update-sim.exe in real
  # time, its moment chosen by the simulator's trace: DATA block 80 (offset
  # 0x0a00) is mid-transfer, "Do NOT disconnect" on the console the reset
  # wait. The run's hidden window is found by its class.
  [ -f "$probe_exe" ] || fail "no probe: '$probe_exe'"
  session=class=OrvikUpdateSession
  block80=" SET 000220000a"
  restarting="Update interrupted: the device is restarting; its version was not checked"
  probe() { timeout 60 wine "$probe_exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
  start_run() { # the run's arguments: in the background, traced to trace.txt
    rm -f trace.txt update.log
    timeout 120 wine "$sim_exe" "--sim-trace=Z:$work/trace.txt" "$@" </dev/null >out 2>err &
    run_pid=$!
  }
  end_run() {
    status=0
    wait "$run_pid" || status=$?
  }
  # Each of the devices got every block, its end of data and its RESET.
  expect_whole() { # what devices
    expect_eq "$1: DATA blocks" $((187 * $2)) "$(grep -c ' SET 0002[^0]' trace.txt)"
    expect_eq "$1: ends of data" "$2" "$(grep -c ' SET 00020000' trace.txt)"
    expect_eq "$1: RESETs" "$2" "$(grep -c ' SET 00ff' trace.txt)"
  }
  expect_entries() { # what entry...: the log holds exactly these, each whole
    local what=$1
    shift
    expect_eq "$what: log entries" "$#" "$(grep -c $'\r$' update.log)"
    for entry in "$@"; do
      grep -Fq "$entry"$'\r' update.log || fail "$what: no entry '$entry': $(cat update.log)"
    done
  }

  # Asked during the transfer: no; asked in the reset wait: yes. The run
  # goes on either way.
  start_run /s
  probe query-end "$session" "Z:$work/trace.txt" "$block80" 30000 >during &
  probe query-end "$session" "Z:$work/out" "Do NOT disconnect" 30000 >waiting
  wait $!
  end_run
  expect_eq "the query during the transfer" 0 "$(cat during)"
  expect_eq "the query in the reset wait" 1 "$(cat waiting)"
  expect_eq "exit status after the queries" 0 "$status"
  grep -q $'^FW update successful\r$' out || fail "the queries stopped the run: $(cat out)"

  # The session ends mid-transfer: the transfer is finished, the run says so
  # and the window's thread ends the process with 1.
  start_run /s /log Z:"$work/update.log"
  expect_eq "WM_ENDSESSION during the transfer" ended \
    "$(probe end-session "$session" "Z:$work/trace.txt" "$block80" 30000)"
  end_run
  expect_eq "exit status after WM_ENDSESSION" 1 "$status"
  expect_whole "WM_ENDSESSION" 1
  grep -q "^$restarting"$'\r$' out || fail "WM_ENDSESSION: console: $(cat out)"
  grep -q "Firmware transfer in progress: the updater stops when it has ended" err ||
    fail "WM_ENDSESSION: no notice on stderr: $(cat err)"
  expect_entries "WM_ENDSESSION" "$restarting"

  # /all, one device refusing block 5: the other's transfer ends whole.
  start_run --sim-device=A:0204 --sim-fault=refuse=5:85 --sim-device=A:0204 /s /all \
    /log Z:"$work/update.log"
  expect_eq "WM_ENDSESSION during /all" ended \
    "$(probe end-session "$session" "Z:$work/trace.txt" "$block80" 30000)"
  end_run
  expect_eq "exit status of /all after WM_ENDSESSION" 1 "$status"
  expect_eq "/all: RESETs" 1 "$(grep -c ' SET 00ff.* 2$' trace.txt)"
  expect_eq "/all: the refused device's RESETs" 0 "$(grep -c ' SET 00ff.* 1$' trace.txt)"
  expect_eq "/all: DATA blocks of the other" 187 "$(grep -c ' SET 0002[^0].* 2$' trace.txt)"
  expect_entries "/all" "[SIM0001] Orvik2 download failure: -123" "[SIM0002] $restarting"

  # The system's own end of the session (wineboot): held off during the
  # transfer, so the run updates the device; in the reset wait it ends the
  # run as above.
  start_run /s
  wineboot_status=0
  probe run-at "Z:$work/trace.txt" "$block80" 30000 wineboot.exe --end-session >/dev/null ||
    wineboot_status=$?
  end_run
  [ "$wineboot_status" -ne 0 ] || fail "wineboot ended the session during the transfer"
  expect_eq "exit status after wineboot during the transfer" 0 "$status"
  expect_whole "wineboot during the transfer" 1
  grep -q $'^FW update successful\r$' out || fail "wineboot during the transfer: $(cat out)"

  start_run /s /log Z:"$work/update.log"
  probe run-at "Z:$work/out" "Do NOT disconnect" 30000 wineboot.exe --end-session >/dev/null ||
    fail "wineboot did not end the session in the reset wait"
  end_run
  expect_eq "exit status after wineboot in the reset wait" 1 "$status"
  expect_whole "wineboot in the reset wait" 1
  expect_entries "wineboot in the reset wait" "$restarting"
  ;;

sim-record)
  # The Windows programs write the recording the Linux ones do: every line
  # valid against the published schema and ending in LF alone.
  schema=$source_dir/docs/orvik-update-recording.schema.json
  checker=$source_dir/tests/support/check_recording.py
  run "$sim_exe" --sim-virtual-time --sim-device=A:0204 --sim-device=B:0203 /s /all \
    /record update.jsonl
  expect_eq "exit status of /s /all" 0 "$status"
  run "$sim_exe" --sim-virtual-time --sim-device=A:0205 /list /record list.jsonl
  expect_eq "exit status of /list" 0 "$status"
  # Wine's own HID stack: no Orvik2 among its devices.
  run "$update_exe" /s /record none.jsonl
  expect_eq "exit status without a device" 1 "$status"
  for file in update.jsonl list.jsonl none.jsonl; do
    python3 "$checker" "$schema" "$file" >faults || fail "$file: $(cat faults)"
    grep -q $'\r' "$file" && fail "$file: a CR in its lines"
    grep -q '"system": "windows"' "$file" || fail "$file: $(head -n 1 "$file")"
  done
  grep -q '"hid": "sim"' update.jsonl || fail "the simulator's host: $(head -n 1 update.jsonl)"
  grep -q '"hid": "win32"' none.jsonl || fail "the Win32 host: $(head -n 1 none.jsonl)"
  expect_eq "verdicts of /s /all" 2 "$(grep -c '"result": "updated"' update.jsonl)"
  expect_eq "the verdict without a device" 1 \
    "$(grep -c '"device": null, "result": "not_found", "message": "No Orvik2 device connected"' \
      none.jsonl)"
  # Made on Windows, replayed on Linux: the same run, the same texts.
  if [ -x "$linux_sim" ]; then
    run "$sim_exe" --sim-virtual-time --sim-device=A:0204 --sim-device=B:0203 /s /all
    tr -d '\r' <out >windows-out
    replay_status=0
    "$linux_sim" --sim-replay=update.jsonl /s /all </dev/null >linux-out 2>linux-err ||
      replay_status=$?
    expect_eq "status of the replay on Linux" 0 "$replay_status"
    expect_eq "stderr of the replay on Linux" "" "$(cat linux-err)"
    cmp -s windows-out linux-out ||
      fail "the replay on Linux printed $(cat linux-out), not $(cat windows-out)"
    # And the other way round: made on Linux, replayed on Windows.
    "$linux_sim" --sim-virtual-time --sim-fault=refuse=30:85 /s /record linux.jsonl \
      </dev/null >linux-out 2>/dev/null
    run "$sim_exe" --sim-replay=linux.jsonl /s
    expect_eq "status of the replay on Windows" 1 "$status"
    tr -d '\r' <out >windows-out
    cmp -s linux-out windows-out ||
      fail "the replay on Windows printed $(cat windows-out), not $(cat linux-out)"
  else
    echo "no Linux orvik-update-sim at '$linux_sim' (build the default preset): not replayed"
  fi
  ;;

*)
  echo "unknown check $check" >&2
  exit 2
  ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "ok: $check"
