#!/usr/bin/env bash
# What the README shows a user who rebuilt a release: the signature of each
# signed release file, moved onto the file rebuilt unsigned from the same
# commit, gives the release file byte for byte (the exe from the zip, then
# the MSI rebuilt around the signed exe).
#   check-rebuilt-signatures.sh SIGNED-DIST UNSIGNED-DIST VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
signed=$(cd "$1" && pwd)
rebuilt=$(cd "$2" && pwd)
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/checks.sh"

zip=orvik-update-$version-win64.zip
msi=orvik-update-$version-x64.msi
cd "$work" || exit 2
unzip -q -d signed "$signed/$zip" && unzip -q -d rebuilt "$rebuilt/$zip" || fail "unzip failed"
exe=orvik-update-$version-win64/orvik-update.exe
cmp -s "signed/$exe" "rebuilt/$exe" && fail "the signed exe is the unsigned one"
osslsigncode extract-signature -in "signed/$exe" -out exe.sig >/dev/null &&
  osslsigncode attach-signature -sigin exe.sig -in "rebuilt/$exe" -out exe >/dev/null ||
  fail "moving the exe's signature failed"
expect_same_file "the rebuilt exe with the release's signature" "signed/$exe" exe

# The MSI holds the signed exe: it is rebuilt around the release's exe.
mkdir payload
cp "signed/$exe" "signed/orvik-update-$version-win64/README.md" \
  "signed/orvik-update-$version-win64/LICENSE.txt" payload/
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)} \
  "$source_dir/packaging/windows/build-msi.sh" "$version" payload unsigned.msi || fail "build-msi.sh failed"
osslsigncode extract-signature -in "$signed/$msi" -out msi.sig >/dev/null &&
  osslsigncode attach-signature -sigin msi.sig -in unsigned.msi -out signed.msi >/dev/null ||
  fail "moving the MSI's signature failed"
expect_same_file "the rebuilt MSI with the release's signature" "$signed/$msi" signed.msi

finish "signatures moved onto the rebuilt files"
