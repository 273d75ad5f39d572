#!/usr/bin/env bash
# Builds everything and runs every test: the Linux suites, then the Windows
# executables under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/parallel.sh

tools/install-deps.sh all
cmake --preset default
cmake --build --preset default
ctest --preset default

tests/win32/run-wine-tests.sh
