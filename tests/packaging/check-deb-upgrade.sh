#!/usr/bin/env bash
# An upgrade from 1.1.0, whose one package orvik-update held the dialog
# module, as dpkg meets it in a root of its own: with both new packages the
# module moves to orvik-update-gui (its Breaks and Replaces let it take the
# file over); with orvik-update alone the module goes. The maintainer
# scripts run outside that root, with stand-ins for the tools they call.
#   check-deb-upgrade.sh DIST VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "$1" && pwd)
version=$2
arch=$(dpkg --print-architecture)
deb=$dist/orvik-update_${version}_$arch.deb
gui_deb=$dist/orvik-update-gui_${version}_$arch.deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/checks.sh"

# 1.1.0 as it was laid out: the program and its module in one package.
old=$work/old
mkdir -p "$old/DEBIAN" "$old/usr/bin" "$old/usr/lib/orvik-update"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/orvik-update >"$old/usr/bin/orvik-update"
dpkg-deb --fsys-tarfile "$gui_deb" | tar -xO ./usr/lib/orvik-update/orvik-update-qt.so \
  >"$old/usr/lib/orvik-update/orvik-update-qt.so"
chmod 755 "$old/DEBIAN" "$old/usr/bin/orvik-update"
printf '%s\n' "Package: orvik-update" "Version: 1.1.0" "Architecture: $arch" \
  "Maintainer: The orvik-update developers <orvik-update@example.org>" \
  "Description: firmware updater for Orvik2 USB devices" >"$old/DEBIAN/control"
dpkg-deb --root-owner-group --build "$old" "$work/old.deb" >/dev/null || fail "building 1.1.0 failed"

stubs=$work/stubs
mkdir -p "$stubs"
for tool in deb-systemd-helper deb-systemd-invoke systemctl udevadm; do
  printf '#!/bin/sh\nexit 1\n' >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
dpkg_in() { # ROOT DPKG-ARGS...
  local root=$1
  shift
  PATH=$stubs:$PATH dpkg --root="$root" --force-depends --force-script-chrootless \
    --force-not-root --log=/dev/null "$@" >"$work/dpkg.out" 2>&1
}
# A dpkg root with 1.1.0 installed.
new_root() { # ROOT
  mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates"
  : >"$1/var/lib/dpkg/status"
  dpkg_in "$1" -i "$work/old.deb" || fail "installing 1.1.0: $(cat "$work/dpkg.out")"
}
module=usr/lib/orvik-update/orvik-update-qt.so
owner() { dpkg-query --admindir="$1/var/lib/dpkg" -S "/$module" 2>/dev/null | cut -d: -f1; }
status_of() { dpkg-query --admindir="$1/var/lib/dpkg" -W -f='${Version} ${Status}' "$2" 2>/dev/null; }

both=$work/both
new_root "$both"
expect_eq "owner of the module in 1.1.0" orvik-update "$(owner "$both")"
# The dialog's package first, the hard order: it must take the file over
# from the old package, which it breaks (apt gives dpkg --auto-deconfigure).
dpkg_in "$both" --auto-deconfigure -i "$gui_deb" "$deb" || fail "upgrading with both packages: $(cat "$work/dpkg.out")"
expect_eq "orvik-update after the upgrade" "$version install ok installed" "$(status_of "$both" orvik-update)"
expect_eq "orvik-update-gui after the upgrade" "$version install ok installed" "$(status_of "$both" orvik-update-gui)"
expect_eq "owner of the module after the upgrade" orvik-update-gui "$(owner "$both")"
[ -f "$both/$module" ] || fail "the module is gone after the upgrade with both packages"

alone=$work/alone
new_root "$alone"
dpkg_in "$alone" -i "$deb" || fail "upgrading orvik-update alone: $(cat "$work/dpkg.out")"
expect_eq "orvik-update after the upgrade alone" "$version install ok installed" "$(status_of "$alone" orvik-update)"
[ -e "$alone/$module" ] && fail "the module of 1.1.0 is left after the upgrade to orvik-update alone"

finish "upgrade from 1.1.0"
