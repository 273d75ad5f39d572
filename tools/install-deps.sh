#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, those missing only.
#   tools/install-deps.sh build   what building and running the updater needs
#   tools/install-deps.sh package what tools/package.sh needs to build the release files
#   tools/install-deps.sh all     everything the whole test suite and the release files need
set -euo pipefail

build_pkgs=(cmake g++ make pkg-config qt6-base-dev libhidapi-dev libsystemd-dev googletest libgtest-dev
            libgmock-dev)
test_pkgs=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 fonts-wine
           xvfb xdotool imagemagick icoutils tesseract-ocr tesseract-ocr-eng
           clang libclang-rt-14-dev libbenchmark-dev hyperfine clang-format
           umockdev libumockdev-dev ansible-core python3 python3-jsonschema
           dbus-daemon python3-dbusmock)
# The release files (Debian package, MSI, zip, signatures) and their tests.
package_pkgs=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev debhelper wixl msitools faketime
              osslsigncode zip)
package_test_pkgs=(lintian unzip openssl python3 diffoscope-minimal)

case "${1:-build}" in
  build) pkgs=("${build_pkgs[@]}") ;;
  package) pkgs=("${build_pkgs[@]}" "${package_pkgs[@]}") ;;
  all) pkgs=("${build_pkgs[@]}" "${test_pkgs[@]}" "${package_pkgs[@]}" "${package_test_pkgs[@]}") ;;
  *) echo "usage: $0 build|package|all" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
