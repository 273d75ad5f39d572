#!/usr/bin/env bash
# Prints the project's version, as project() in CMakeLists.txt gives it.
set -euo pipefail
version=$(sed -n 's/^project(orvik-update VERSION \([0-9.]*\) .*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
[ -n "$version" ] || { echo "no version in project() of CMakeLists.txt" >&2; exit 1; }
echo "$version"
