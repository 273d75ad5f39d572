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

. tests/win32/wine-session.sh
orvik_wine_session_start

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
