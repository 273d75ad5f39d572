#!/usr/bin/env bash
# What the README shows a user who rebuilt a release: the signature of each
# signed release file, moved onto the file rebuilt unsigned from the same
# commit, gives the release file byte for byte (the exe from the zip, then
# the MSI rebuilt around the signed exe).
#   check-rebuilt-signatures.sh SIGNED-DIST UNSIGNED-DIST VERSION CERT.pem
# CERT.pem: the signer's certificate, which attach-signature verifies the
# signature against (the system's CA certificates do for a public one).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
signed=$(cd "$1" && pwd)
rebuilt=$(cd "$2" && pwd)
version=$3
cert=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/checks.sh"

zip=orvik-update-$version-win64.zip
msi=orvik-update-$version-x64.msi
cd "$work" || exit 2
unzip -q -d signed "$signed/$zip" && unzip -q -d rebuilt "$rebuilt/$zip" || fail "unzip failed"
exe=orvik-update-$version-win64/orvik-update.exe
cmp -s "signed/$exe" "rebuilt/$exe" && fail "the signed exe is the unsigned one"
osslsigncode extract-signature -in "signed/$exe" -out exe.sig >out 2>&1 &&
  osslsigncode attach-signature -sigin exe.sig -CAfile "$cert" -in "rebuilt/$exe" -out exe >out 2>&1 ||
  fail "moving the exe's signature failed: $(grep -iE 'error|mismatch|failed' out | tr '\n' ' ')"
expect_same_file "the rebuilt exe with the release's signature" "signed/$exe" exe

# The MSI holds the signed exe: it is rebuilt around the release's exe.
mkdir payload
cp "signed/$exe" "signed/orvik-update-$version-win64/README.md" \
  "signed/orvik-update-$version-win64/LICENSE.txt" payload/
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)} \
  "$source_dir/packaging/windows/build-msi.sh" "$version" payload unsigned.msi || fail "build-msi.sh failed"
osslsigncode extract-signature -in "$signed/$msi" -out msi.sig >out 2>&1 &&
  osslsigncode attach-signature -sigin msi.sig -CAfile "$cert" -in unsigned.msi -out signed.msi >out 2>&1 ||
  fail "moving the MSI's signature failed: $(grep -iE 'error|mismatch|failed' out | tr '\n' ' ')"
expect_same_file "the rebuilt MSI with the release's signature" "$signed/$msi" signed.msi

finish "signatures moved onto the rebuilt files"
