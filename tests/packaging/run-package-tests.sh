#!/usr/bin/env bash
# Tests of the release files that tools/package.sh left in dist/: the Debian
# packages, the Windows files (and their signatures), the bills of
# materials, and the MSI installed, run and uninstalled under Wine.
#   tests/packaging/run-package-tests.sh [CERT.pem [REBUILT-DIST]]
# CERT.pem: the certificate the exe and the MSI were signed with; without it
# the signatures are not checked. REBUILT-DIST: the same commit's files built
# unsigned (tests/packaging/check-reproducible.sh leaves them), onto which
# the signatures are moved as the README shows a user.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

version=$(tools/project-version.sh) || exit 2
[ -e "dist/orvik-update-$version-x64.msi" ] ||
  { echo "no dist/orvik-update-$version-x64.msi: run tools/package.sh first" >&2; exit 2; }
cert=${1:-}
[ -z "$cert" ] || cert=$(cd "$(dirname "$cert")" && pwd)/$(basename "$cert")
rebuilt=${2:-}

passed=0
failed=0
run_check() { # CHECK ARGS...
  echo "== $(basename "$1")"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

run_check tests/packaging/check-deb.sh dist "$version"
run_check tests/packaging/check-deb-upgrade.sh dist "$version"
run_check tests/packaging/check-windows-files.sh dist "$version" $cert
run_check tests/packaging/check-sbom.py dist "$version"
if [ -n "$rebuilt" ]; then
  run_check tests/packaging/check-rebuilt-signatures.sh dist "$rebuilt" "$version" "$cert"
fi

. tests/win32/wine-session.sh
if orvik_wine_session_start; then
  run_check tests/packaging/check-msi-wine.sh "dist/orvik-update-$version-x64.msi" "$version"
else
  echo "== check-msi-wine.sh: not run, the Wine session did not start"
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
