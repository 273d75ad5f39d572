#!/usr/bin/env bash
# Builds the release files into dist/:
#   orvik-update_<version>_<arch>.deb    the Linux program, its dialog module, udev rule, manual page
#   orvik-update-<version>-x64.msi       the Windows installer (per machine, Program Files)
#   orvik-update-<version>-win64.zip     the Windows program, README and LICENSE
#   SHA256SUMS
# The version is the project's (project() in CMakeLists.txt), as the build
# writes it to orvik-version.txt.
#
# Signing: with ORVIK_SIGN_CERT and ORVIK_SIGN_KEY (PEM files) the exe and
# the MSI are signed (Authenticode, SHA-256) with osslsigncode;
# ORVIK_SIGN_PASS is the key's password, if it has one, and
# ORVIK_SIGN_TIMESTAMP_URL a timestamp server (RFC 3161), if one is to be
# used. Without a certificate and key the files are built unsigned.
# ORVIK_MAINTAINER replaces the .deb's Maintainer field.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/parallel.sh

tools/install-deps.sh package

root=$PWD
work=$root/build/package-files
linux_build=$root/build/package
# The files are made here and replace dist/ only once all of them are there.
dist=$work/dist
rm -rf "$work"
mkdir -p "$dist"

# File times in the archives: the last commit's, so that a rebuild of one
# commit gives the same archives.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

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

# --- Linux: the program as installed under /usr, with Debian's hardening flags
# (all of them: immediate binding too). The dialog module goes to
# /usr/lib/orvik-update, the program's own folder.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DORVIK_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DORVIK_DIALOG_MODULE_DIR=lib/orvik-update \
  -DORVIK_UDEV_RULES_DIR=lib/udev/rules.d \
  "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" "-DCMAKE_MODULE_LINKER_FLAGS=$(flags LDFLAGS)" \
  >"$work/configure-linux.log"
cmake --build "$linux_build" --target orvik-update orvik-update-qt >"$work/build-linux.log" ||
  { tail -50 "$work/build-linux.log" >&2; exit 1; }
version=$(cat "$linux_build/orvik-version.txt")
arch=$(dpkg --print-architecture)
echo "orvik-update $version"

deb_root=$work/deb
DESTDIR=$deb_root cmake --install "$linux_build" >/dev/null
# Stripped as Debian's own packages are (dh_strip): no symbols, no comment.
strip --remove-section=.comment --remove-section=.note "$deb_root/usr/bin/orvik-update"
strip --remove-section=.comment --remove-section=.note --strip-unneeded \
  "$deb_root/usr/lib/orvik-update/orvik-update-qt.so"
doc=$deb_root/usr/share/doc/orvik-update
mkdir -p "$doc" "$deb_root/DEBIAN" "$deb_root/usr/share/lintian/overrides"
gzip -9n "$deb_root/usr/share/man/man1/orvik-update.1"
# The copyright file in Debian's machine-readable format, around LICENSE.
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: orvik-update"
  echo
  echo "Files: *"
  echo "Copyright: 2026 The orvik-update developers"
  echo "License: Expat"
  sed -n '/^Permission is hereby granted/,$p' LICENSE | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
maintainer=${ORVIK_MAINTAINER:-"The orvik-update developers <orvik-update@example.org>"}
{
  echo "orvik-update ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"
install -m 644 packaging/debian/lintian-overrides "$deb_root/usr/share/lintian/overrides/orvik-update"
install -m 755 packaging/debian/postinst packaging/debian/postrm "$deb_root/DEBIAN/"

# Depends: the libraries the program and its module are linked against, as
# dpkg-shlibdeps names their packages (it reads a debian/control of its own).
mkdir -p "$work/shlibdeps/debian"
printf 'Source: orvik-update\n\nPackage: orvik-update\nArchitecture: any\n' \
  >"$work/shlibdeps/debian/control"
depends=$(cd "$work/shlibdeps" &&
  dpkg-shlibdeps -O "$deb_root/usr/bin/orvik-update" \
    "$deb_root/usr/lib/orvik-update/orvik-update-qt.so" 2>"$work/shlibdeps.log")
depends=${depends#shlibs:Depends=}
[ -n "$depends" ] || { cat "$work/shlibdeps.log" >&2; exit 1; }
# A value for sed's replacement text: "|" (the delimiter), "&" and "\" escaped.
sed_text() { printf '%s' "$1" | sed 's/[|&\\]/\\&/g'; }
sed -e "s|@VERSION@|$(sed_text "$version")|" -e "s|@ARCH@|$(sed_text "$arch")|" \
  -e "s|@MAINTAINER@|$(sed_text "$maintainer")|" -e "s|@DEPENDS@|$(sed_text "$depends")|" \
  -e "s|@INSTALLED_SIZE@|$(du -sk --exclude=DEBIAN "$deb_root" | cut -f1)|" \
  packaging/debian/control.in >"$deb_root/DEBIAN/control"
(cd "$deb_root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
find "$deb_root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb=$dist/orvik-update_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$deb_root" "$deb" >/dev/null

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
find "$win" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

msi=$dist/orvik-update-$version-x64.msi
packaging/windows/build-msi.sh "$version" "$win" "$work/unsigned.msi"
if [ "$signing" -eq 1 ]; then
  sign "$work/unsigned.msi" "$msi" "$(basename "$msi")"
else
  cp "$work/unsigned.msi" "$msi"
fi

# The zip holds one folder, so that unpacking it spills nothing around.
zip_name=orvik-update-$version-win64
mkdir -p "$work/zip/$zip_name"
cp -p "$win/orvik-update.exe" "$win/README.md" "$win/LICENSE.txt" "$work/zip/$zip_name/"
touch -h -d "@$SOURCE_DATE_EPOCH" "$work/zip/$zip_name"
(cd "$work/zip" && zip -q -X -r "$dist/$zip_name.zip" "$zip_name")

(cd "$dist" && sha256sum -- *.deb *.msi *.zip >SHA256SUMS)
rm -rf "$root/dist"
mv "$dist" "$root/dist"

echo "dist/:"
(cd "$root/dist" && ls -l)
if [ "$signing" -eq 1 ]; then
  echo "orvik-update.exe and the MSI are signed with $(basename "$ORVIK_SIGN_CERT")"
else
  echo "UNSIGNED: ORVIK_SIGN_CERT and ORVIK_SIGN_KEY are not set, so neither the exe nor the MSI is signed"
fi
