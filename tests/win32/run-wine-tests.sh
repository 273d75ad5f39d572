#!/usr/bin/env bash
# Builds the Windows executables (the `windows` preset: MinGW-w64 cross
# build) and runs their tests under Wine, in a throwaway Wine session with
# its own X display, so that nothing of the user's Wine set-up is used or
# changed.
#   tests/win32/run-wine-tests.sh [--screenshot] [--all-suites]
# --screenshot: also copy the dialog's screenshot to docs/images/.
# --all-suites: also cross-build the GoogleTest suites of the other folders
#   (build/windows-suites) and run them under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/parallel.sh

copy_screenshot=0
all_suites=0
for arg in "$@"; do
  case "$arg" in
  --screenshot) copy_screenshot=1 ;;
  --all-suites) all_suites=1 ;;
  *) echo "usage: $0 [--screenshot] [--all-suites]" >&2; exit 2 ;;
  esac
done

cmake --preset windows
cmake --build --preset windows
if [ "$all_suites" -eq 1 ]; then
  cmake --preset windows -B build/windows-suites -DORVIK_BUILD_TESTS=ON
  cmake --build build/windows-suites
fi

session=$(mktemp -d /tmp/orvik-wine.XXXXXX)
export WINEPREFIX=$session/prefix
export WINEDEBUG=-all
xvfb_pid=""
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$session"
}
trap cleanup EXIT

# An X display of our own for the dialogs: Xvfb picks a free number and
# writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$session/display" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$session/display" ] && break
  sleep 0.1
done
[ -s "$session/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(tr -d '\n' <"$session/display")

# Wine's background services must not inherit the test runner's pipes, or
# a run can hang for minutes; a crash must not wait in the debugger's dialog.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
timeout 300 wine wineboot -i </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1
# There is no window manager on the display: Wine draws the windows' frames
# and captions itself (and does not wait for a manager when one closes).
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
  </dev/null >/dev/null 2>&1

status=0
ctest --preset windows || status=$?
if [ "$all_suites" -eq 1 ]; then
  ctest --test-dir build/windows-suites -E '^win32[.]' --output-on-failure --timeout 120 ||
    status=$?
fi

if [ "$copy_screenshot" -eq 1 ] && [ -f build/windows/tests/win32/dialog-windows.png ]; then
  mkdir -p docs/images
  cp build/windows/tests/win32/dialog-windows.png docs/images/dialog-windows.png
fi
exit $status
