#!/usr/bin/env bash
# Tests of the release files that tools/package.sh left in dist/: the Debian
# package, the Windows files (and their signatures), and the MSI installed,
# run and uninstalled under Wine.
#   tests/packaging/run-package-tests.sh [CERT.pem]
# CERT.pem: the certificate the exe and the MSI were signed with; without it
# the signatures are not checked.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

version=$(cat build/package/orvik-version.txt 2>/dev/null) ||
  { echo "no build/package/orvik-version.txt: run tools/package.sh first" >&2; exit 2; }
cert=${1:-}
[ -z "$cert" ] || cert=$(cd "$(dirname "$cert")" && pwd)/$(basename "$cert")

passed=0
failed=0
run_check() { # CHECK ARGS...
  echo "== $(basename "$1")"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

run_check tests/packaging/check-deb.sh "$(ls dist/orvik-update_"$version"_*.deb)" "$version"
run_check tests/packaging/check-windows-files.sh dist "$version" $cert

. tests/win32/wine-session.sh
orvik_wine_session_start
run_check tests/packaging/check-msi-wine.sh "dist/orvik-update-$version-x64.msi" "$version"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
