#!/usr/bin/env bash
# Builds the Windows installer from a folder that holds orvik-update.exe,
# README.md and LICENSE.txt.
#   packaging/windows/build-msi.sh VERSION FOLDER OUT.msi
# tools/package.sh gives the project's version; the installer tests build an
# older one too, to see an upgrade replace it.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 VERSION FOLDER OUT.msi" >&2; exit 2; }
version=$1
wxs=$(cd "$(dirname "$0")" && pwd)/orvik-update.wxs
out=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")

# The upgrade code names the product across all its versions: an installer
# with it and a higher version replaces the installed one. Never change it.
upgrade_code=676D2CC5-A881-4207-8DE3-0388FFA762C2

# The product code is one per version, a name-based UUID (RFC 4122, version
# 5) of the version in the upgrade code's namespace: a rebuild of a version
# that is installed is that same product, not a second entry beside it.
name_uuid() { # namespace name
  local ns hash
  ns=$(tr -d '-' <<<"$1" | tr 'A-F' 'a-f')
  hash=$({ printf '%b' "$(sed 's/../\\x&/g' <<<"$ns")"; printf '%s' "$2"; } | sha1sum | cut -c1-32)
  hash=${hash:0:12}5${hash:13:3}$(printf '%x' $(((0x${hash:16:1} & 0x3) | 0x8)))${hash:17:15}
  hash=${hash^^}
  echo "${hash:0:8}-${hash:8:4}-${hash:12:4}-${hash:16:4}-${hash:20:12}"
}
product_code=$(name_uuid "$upgrade_code" "orvik-update $version")

# wixl finds a File's Source relative to the current folder.
cd "$2"
wixl -a x64 -D Version="$version" -D UpgradeCode="$upgrade_code" -D ProductCode="$product_code" \
  -o "$out" "$wxs"
