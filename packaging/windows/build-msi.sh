#!/usr/bin/env bash
# Builds the Windows installer from a folder that holds orvik-update.exe,
# README.md and LICENSE.txt.
#   packaging/windows/build-msi.sh VERSION FOLDER OUT.msi
# tools/package.sh gives the project's version; the installer tests build an
# older one too, to see an upgrade replace it. The same folder, version and
# SOURCE_DATE_EPOCH give the same bytes.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 VERSION FOLDER OUT.msi" >&2; exit 2; }
version=$1
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
: "${SOURCE_DATE_EPOCH:=$(date +%s)}"

# The upgrade code names the product across all its versions: an installer
# with it and a higher version replaces the installed one. Never change it.
upgrade_code=676D2CC5-A881-4207-8DE3-0388FFA762C2
publisher="The orvik-update developers"

# A name-based UUID (RFC 4122, version 5) of a name in a namespace.
name_uuid() { # namespace name
  local ns hash
  ns=$(tr -d '-' <<<"$1" | tr 'A-F' 'a-f')
  hash=$({ printf '%b' "$(sed 's/../\\x&/g' <<<"$ns")"; printf '%s' "$2"; } | sha1sum | cut -c1-32)
  hash=${hash:0:12}5${hash:13:3}$(printf '%x' $(((0x${hash:16:1} & 0x3) | 0x8)))${hash:17:15}
  hash=${hash^^}
  echo "${hash:0:8}-${hash:8:4}-${hash:12:4}-${hash:16:4}-${hash:20:12}"
}
# The product code is one per version, in the upgrade code's namespace: a
# rebuild of a version that is installed is that same product, not a second
# entry beside it.
product_code=$(name_uuid "$upgrade_code" "orvik-update $version")
# The package code names these bytes: the version and what the package
# installs. Windows takes two packages with one code for the same package.
payload_hash=$(cd "$2" && sha256sum orvik-update.exe README.md LICENSE.txt | sha256sum | cut -c1-64)
package_code=$(name_uuid "$upgrade_code" "orvik-update $version package $payload_hash")
exe_version=$("$here/exe-version.py" "$2/orvik-update.exe")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# wixl finds a File's Source relative to the current folder. It dates the
# summary and the cabinet's files by the clock, the files' times and the
# time zone: all are fixed here, at SOURCE_DATE_EPOCH in UTC.
mkdir "$work/payload"
cp "$2/orvik-update.exe" "$2/README.md" "$2/LICENSE.txt" "$work/payload/"
touch -d "@$SOURCE_DATE_EPOCH" "$work/payload"/*
(cd "$work/payload" && TZ=UTC faketime -f "$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')" \
  wixl -a x64 -D Version="$version" -D UpgradeCode="$upgrade_code" -D ProductCode="$product_code" \
  -o "$work/orvik-update.msi" "$here/orvik-update.wxs")

# What wixl cannot write. The log folder's access list: SYSTEM and the
# administrators own it and alone may change it; users may read the logs.
# Protected (P), so that ProgramData's "users may create" is not inherited.
printf '%s\r\n' $'MsiLockPermissionsEx\tLockObject\tTable\tSDDL\tCondition' \
  $'s72\ts72\ts32\tl0\tS255' $'MsiLockPermissionsEx\tMsiLockPermissionsEx' \
  $'LogFolder\tLOGDIR\tCreateFolder\tO:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)\t' \
  >"$work/MsiLockPermissionsEx.idt"
# The exe's version in the File table, so that Windows compares versions on
# an upgrade; a versioned file has no hash.
msibuild "$work/orvik-update.msi" -i "$work/MsiLockPermissionsEx.idt" \
  -q "UPDATE File SET Version = '$exe_version', Language = '1033' WHERE File = 'OrvikUpdateExe'" \
  -q "DELETE FROM MsiFileHash WHERE File_ = 'OrvikUpdateExe'"
msibuild "$work/orvik-update.msi" -s "Orvik Update $version installer" "$publisher" "x64;1033" \
  "{$package_code}"
mv "$work/orvik-update.msi" "$out"
