#!/usr/bin/env bash
# Builds the updater and its benchmarks in Release (build/bench) and prints
# the table: the command-line and dialog updates against the protocol's own
# floor, the clock's pauses (on this host, and the Windows clock under Wine
# when MinGW-w64 and Wine are installed), fleets updated at once, the growth
# with the image,
# discovery on large buses, start-up, peak memory and sizes.
# Raw outputs are kept in build/bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${ORVIK_BENCH_DIR:-build/bench}
results=$dir/results

mkdir -p "$results"
cmake -S bench -B "$dir" -DCMAKE_BUILD_TYPE=Release >"$results/configure.log" 2>&1 ||
  { cat "$results/configure.log" >&2; exit 1; }
cmake --build "$dir" -j"$(nproc)" >"$results/build.log" 2>&1 ||
  { tail -50 "$results/build.log" >&2; exit 1; }

orvik_update=""
orvik_update_sim=""
orvik_bench_start_plain=""
orvik_bench_start_qt=""
# shellcheck source=/dev/null
. "$dir/programs.sh"
sim=$orvik_update_sim
update=$orvik_update
[ -x "$sim" ] && [ -x "$update" ] || { echo "orvik-update or orvik-update-sim was not built" >&2; exit 1; }

status=0
echo "Measured on $(uname -srm), $(nproc) CPUs, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| Measurement | Result | Goal | Met |"
echo "|---|---|---|---|"
"$dir/orvik-bench-cli" --sim "$sim" --update "$update" --work "$results" \
  --plain-reference "$orvik_bench_start_plain" --qt-reference "$orvik_bench_start_qt" || status=1
"$dir/orvik-bench-pause" --host "Linux (\`CPosixClock\`)" --goal || status=1

# The Windows clock, cross-built and run under Wine in a throwaway prefix:
# indicative only, since Wine's timers are this host's, not Windows'.
win_bench=${ORVIK_BENCH_WINDOWS_DIR:-build/bench-windows}
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  if cmake -S bench -B "$win_bench" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >"$results/windows-configure.log" 2>&1 &&
    cmake --build "$win_bench" -j"$(nproc)" --target orvik-bench-pause >"$results/windows-build.log" 2>&1; then
    wine_session=$(mktemp -d /tmp/orvik-bench-wine.XXXXXX)
    (
      export WINEPREFIX=$wine_session/prefix WINEDEBUG=-all
      # Wine's services must not inherit this script's pipes.
      wineserver -p </dev/null >/dev/null 2>&1
      timeout 300 wine wineboot -i </dev/null >/dev/null 2>&1
      timeout 300 wine "$win_bench/orvik-bench-pause.exe" --host "Windows under Wine (\`CWin32Clock\`, indicative)" \
        </dev/null 2>"$results/windows-pause.stderr" | tr -d '\r' || rc=$?
      wineserver -k </dev/null >/dev/null 2>&1 || true
      exit "${rc:-0}"
    ) || { cat "$results/windows-pause.stderr" >&2; status=1; }
    rm -rf "$wine_session"
  else
    tail -50 "$results/windows-build.log" "$results/windows-configure.log" >&2
    status=1
  fi
else
  echo "| Pauses of the Windows clock under Wine | not measured (no MinGW-w64 or no Wine) | | |"
fi

# `/all` with 1, 2, 4, 8 and 16 simulated devices at once, in real time.
"$dir/orvik-bench-fleet" --sim "$sim" --work "$results" || status=1

"$dir/orvik-bench-growth" || status=1
"$dir/orvik-bench-dialog" 2>"$results/dialog.stderr" || { cat "$results/dialog.stderr" >&2; status=1; }
"$dir/orvik-bench-discovery" --benchmark_min_time=0.2 --benchmark_color=false 2>"$results/discovery.txt" ||
  { cat "$results/discovery.txt" >&2; status=1; }

# The whole `orvik-update /s` run on this host, timed by hyperfine.
if command -v hyperfine >/dev/null; then
  if hyperfine -N --warmup 5 --runs 50 -i --export-csv "$results/startup.csv" "$update /s" \
    >"$results/hyperfine.txt" 2>&1; then
    awk -F, 'NR == 2 { printf "| Whole run of `orvik-update /s` on this host (no device; hyperfine, 50 runs) | %.2f ms ± %.2f ms (median %.2f) | | |\n", $2 * 1000, $3 * 1000, $4 * 1000 }' \
      "$results/startup.csv"
  else
    cat "$results/hyperfine.txt" >&2
    status=1
  fi
fi

size_row() {
  local what=$1 file=$2
  if [ -f "$file" ]; then
    local bytes stripped
    local tool=strip
    case $file in *.exe) tool=x86_64-w64-mingw32-strip ;; esac
    bytes=$(stat -c %s "$file")
    stripped="?"
    if "$tool" -o "$results/stripped" "$file" 2>/dev/null; then
      stripped=$(stat -c %s "$results/stripped")
    fi
    rm -f "$results/stripped"
    echo "| Size of \`$what\` (${file#"$PWD"/}) | $bytes bytes ($stripped stripped) | | |"
  else
    echo "| Size of \`$what\` | not built | | |"
  fi
}
size_row orvik-update "$update"
# The dialog's module, which the Linux program loads only to show the dialog.
size_row orvik-update-qt.so "$(dirname "$update")/orvik-update-qt.so"
# The Windows build, when it has been made (cmake --preset windows).
win=build/windows/hosts/win32/orvik-update.exe
[ -f "$win" ] || win=$(find build/windows -name orvik-update.exe -type f 2>/dev/null | head -1 || true)
size_row orvik-update.exe "${win:-build/windows/orvik-update.exe}"
exit $status
