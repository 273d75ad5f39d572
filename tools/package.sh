#!/usr/bin/env bash
# Builds the release files into dist/:
#   orvik-update_<version>_<arch>.deb      the Linux program, udev rule, manual page, systemd units
#   orvik-update-gui_<version>_<arch>.deb  its dialog module (and with it Qt)
#   orvik-update-<version>-x64.msi         the Windows installer (per machine, Program Files)
#   orvik-update-<version>-win64.zip       the Windows program, README and LICENSE
#   <file>.spdx.json                       each one's software bill of materials (SPDX 2.3)
#   SHA256SUMS
# The version is the project's (project() in CMakeLists.txt, as
# tools/project-version.sh reads it). One commit gives the same bytes in every
# unsigned file, whatever the folder, clock, time zone, locale or umask.
#
# Signing: with ORVIK_SIGN_CERT and ORVIK_SIGN_KEY (PEM files) the exe and
# the MSI are signed (Authenticode, SHA-256) with osslsigncode;
# ORVIK_SIGN_PASS is the key's password, if it has one, and
# ORVIK_SIGN_TIMESTAMP_URL a timestamp server (RFC 3161), if one is to be
# used. Without a certificate and key the files are built unsigned.
# ORVIK_MAINTAINER replaces the Debian packages' Maintainer field.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/parallel.sh
# What the files hold must not depend on the caller's language or zone:
# file lists sort alike, and the archives' local times are UTC.
export LC_ALL=C.UTF-8 TZ=UTC

tools/install-deps.sh package

root=$PWD
work=$root/build/package-files
# The files are made here and replace dist/ only once all of them are there.
dist=$work/dist
rm -rf "$work"
mkdir -p "$dist"

# File times in the archives and the packages' dates: the last commit's, so
# that a rebuild of one commit gives the same files.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH
version=$(tools/project-version.sh)
echo "orvik-update $version"

# The password stays in this shell: nothing started from here gets it in
# its environment.
sign_pass=${ORVIK_SIGN_PASS:-}
unset ORVIK_SIGN_PASS
secrets=$(mktemp -d)
trap 'rm -rf "$secrets"' EXIT
signing=0
if [ -n "${ORVIK_SIGN_CERT:-}" ] || [ -n "${ORVIK_SIGN_KEY:-}" ]; then
  if [ ! -r "${ORVIK_SIGN_CERT:-}" ] || [ ! -r "${ORVIK_SIGN_KEY:-}" ]; then
    echo "ORVIK_SIGN_CERT and ORVIK_SIGN_KEY must both name readable PEM files" >&2
    exit 2
  fi
  signing=1
  # Said before the build and again at its end, where it is seen.
  no_timestamp="no ORVIK_SIGN_TIMESTAMP_URL: the signatures carry no timestamp and stop verifying when the certificate expires"
  [ -n "${ORVIK_SIGN_TIMESTAMP_URL:-}" ] || echo "WARNING: $no_timestamp" >&2
fi

# Signs $1 into $2 ($3 names it in messages). The password goes to
# osslsigncode through a file of this user's only, never on a command line.
sign() {
  local args=(sign -certs "$ORVIK_SIGN_CERT" -key "$ORVIK_SIGN_KEY" -h sha256
              -n "Orvik Update" -in "$1" -out "$2")
  if [ -n "$sign_pass" ]; then
    (umask 077 && printf '%s' "$sign_pass" >"$secrets/pass")
    args+=(-readpass "$secrets/pass")
  fi
  if [ -n "${ORVIK_SIGN_TIMESTAMP_URL:-}" ]; then
    args+=(-ts "$ORVIK_SIGN_TIMESTAMP_URL")
  fi
  local status=0
  osslsigncode "${args[@]}" >"$work/sign.out" 2>&1 || status=$?
  rm -f "$secrets/pass"
  if [ "$status" -ne 0 ]; then
    cat "$work/sign.out" >&2
    echo "signing $3 failed" >&2
    exit 1
  fi
}

# --- Linux: the Debian packages of debian/, built by dpkg-buildpackage from
# a copy of the tree (the tracked files) with its changelog written here:
# the project's version, the last commit's date. Its .buildinfo and .changes
# stay in $work.
src=$work/orvik-update-$version
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude=./build --exclude=./dist -cf - . | tar -xf - -C "$src"
fi
maintainer=${ORVIK_MAINTAINER:-"The orvik-update developers <orvik-update@example.org>"}
# A value for sed's replacement text: "|" (the delimiter), "&" and "\" escaped.
sed_text() { printf '%s' "$1" | sed 's/[|&\\]/\\&/g'; }
sed -i "s|^Maintainer: .*|Maintainer: $(sed_text "$maintainer")|" "$src/debian/control"
{
  echo "orvik-update ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version (see /usr/share/doc/orvik-update/NEWS)."
  echo
  echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} >"$src/debian/changelog"
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$CMAKE_BUILD_PARALLEL_LEVEL" \
  dpkg-buildpackage -b --no-sign -Pnocheck) >"$work/build-linux.log" 2>&1 ||
  { tail -50 "$work/build-linux.log" >&2; exit 1; }
cp "$work"/orvik-update_"$version"_*.deb "$work"/orvik-update-gui_"$version"_*.deb "$dist/"

# --- Windows: the exe of the windows preset, stripped, signed when configured.
cmake --preset windows >"$work/configure-windows.log"
cmake --build --preset windows --target orvik-update >"$work/build-windows.log" ||
  { tail -50 "$work/build-windows.log" >&2; exit 1; }
win=$work/win
mkdir -p "$win"
x86_64-w64-mingw32-strip -o "$win/unsigned.exe" build/windows/hosts/win32/orvik-update.exe
if [ "$signing" -eq 1 ]; then
  sign "$win/unsigned.exe" "$win/orvik-update.exe" orvik-update.exe
else
  cp "$win/unsigned.exe" "$win/orvik-update.exe"
fi
rm "$win/unsigned.exe"
cp README.md "$win/README.md"
cp LICENSE "$win/LICENSE.txt"
# Modes and times of their own, not the umask's and the clock's: the zip
# keeps both.
chmod 755 "$win/orvik-update.exe"
chmod 644 "$win/README.md" "$win/LICENSE.txt"
find "$win" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

msi=$dist/orvik-update-$version-x64.msi
packaging/windows/build-msi.sh "$version" "$win" "$work/unsigned.msi"
if [ "$signing" -eq 1 ]; then
  sign "$work/unsigned.msi" "$msi" "$(basename "$msi")"
else
  cp "$work/unsigned.msi" "$msi"
fi

# The zip holds one folder, so that unpacking it spills nothing around; its
# entries in a fixed order, without the extra fields of owners and times
# (-X), their times in UTC.
zip_name=orvik-update-$version-win64
mkdir -m 755 -p "$work/zip/$zip_name"
cp -p "$win/orvik-update.exe" "$win/README.md" "$win/LICENSE.txt" "$work/zip/$zip_name/"
touch -h -d "@$SOURCE_DATE_EPOCH" "$work/zip/$zip_name"
(cd "$work/zip" && zip -q -X "$dist/$zip_name.zip" "$zip_name/" \
  "$zip_name/LICENSE.txt" "$zip_name/README.md" "$zip_name/orvik-update.exe")

# --- What each release file holds, beside it; then the checksums of all.
for file in "$dist"/*.deb "$dist"/*.msi "$dist"/*.zip; do
  packaging/sbom.py "$file" "$version" >"$file.spdx.json"
done
(cd "$dist" && sha256sum -- *.deb *.msi *.zip *.spdx.json >SHA256SUMS)
rm -rf "$root/dist"
mv "$dist" "$root/dist"

echo "dist/:"
(cd "$root/dist" && ls -l)
if [ "$signing" -eq 1 ]; then
  echo "orvik-update.exe and the MSI are signed with $(basename "$ORVIK_SIGN_CERT")"
  [ -n "${ORVIK_SIGN_TIMESTAMP_URL:-}" ] || echo "WARNING: $no_timestamp" >&2
else
  echo "UNSIGNED: ORVIK_SIGN_CERT and ORVIK_SIGN_KEY are not set, so neither the exe nor the MSI is signed"
fi
