#!/usr/bin/env bash
# Checks the Debian package as dpkg, lintian and an admin meet it: its
# metadata, its files, its manual page against the README's Usage, and the
# program of its unpacked tree.
#   check-deb.sh DEB VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/checks.sh"

# --- Metadata.
field() { dpkg-deb -f "$deb" "$1"; }
expect_eq "Package" orvik-update "$(field Package)"
expect_eq "Version" "$version" "$(field Version)"
expect_eq "Architecture" "$(dpkg --print-architecture)" "$(field Architecture)"
expect_eq "Section" utils "$(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# Depends as dpkg-shlibdeps found it: the C library and hidapi for the
# program, Qt for the dialog module.
depends=$(field Depends)
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for package in libc6 libhidapi-hidraw0 libqt6widgets6 libstdc++6; do
  grep -qxF "$package" <<<"$depends_names" || fail "Depends lacks $package: $depends"
done
dpkg-deb -I "$deb" >"$work/info"
for script in postinst postrm; do
  grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script +#!/bin/sh$" "$work/info" ||
    fail "no executable $script: $(cat "$work/info")"
done

# --- Files: these and no others, owned by root.
expected_files=$(cat <<'EOF'
-rwxr-xr-x ./usr/bin/orvik-update
-rw-r--r-- ./usr/lib/orvik-update/orvik-update-qt.so
-rw-r--r-- ./usr/lib/udev/rules.d/70-orvik-update.rules
-rw-r--r-- ./usr/share/doc/orvik-update/changelog.gz
-rw-r--r-- ./usr/share/doc/orvik-update/copyright
-rw-r--r-- ./usr/share/lintian/overrides/orvik-update
-rw-r--r-- ./usr/share/man/man1/orvik-update.1.gz
EOF
)
dpkg-deb -c "$deb" >"$work/contents"
expect_lines "files of the package" "$expected_files" \
  "$(awk '$1 !~ /^d/ {print $1, $6}' "$work/contents")"
others=$(awk '$2 != "root/root"' "$work/contents")
[ -z "$others" ] || fail "entries not owned by root: $others"

tree=$work/tree
dpkg-deb -x "$deb" "$tree"
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  sh -n "$work/control/$script" || fail "$script is not valid sh"
  grep -q 'udevadm control --reload-rules' "$work/control/$script" || fail "$script does not reload udev's rules"
done
for elf in usr/bin/orvik-update usr/lib/orvik-update/orvik-update-qt.so; do
  sections=$(readelf -S -W "$tree/$elf")
  grep -q ' \.symtab ' <<<"$sections" && fail "$elf is not stripped"
  grep -q ' \.comment ' <<<"$sections" && fail "$elf keeps its .comment section"
done
rule=$tree/usr/lib/udev/rules.d/70-orvik-update.rules
expect_eq "rule lines tagging uaccess" 2 "$(grep -c '^KERNEL=="hidraw\*".*TAG+="uaccess"' "$rule")"
zcat "$tree/usr/share/doc/orvik-update/changelog.gz" | head -1 | grep -q "^orvik-update ($version) " ||
  fail "the changelog does not begin with $version"
copyright=$tree/usr/share/doc/orvik-update/copyright
grep -q '^License: Expat$' "$copyright" || fail "copyright names no Expat (MIT) license"
grep -q 'Permission is hereby granted, free of charge' "$copyright" || fail "copyright lacks the license text"

# --- The manual page: renders without a warning, and documents every option
# and every console verdict that the README's Usage section lists.
man_page=$tree/usr/share/man/man1/orvik-update.1.gz
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man_page" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "man reports: $man_warnings"
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$man_page" 2>/dev/null | col -b)
options=$(sed -n '/^## Usage$/,/^## /p' "$source_dir/README.md" | grep -o '^| `/[A-Za-z?]*' | cut -c4-)
[ -n "$options" ] || fail "no options read from the README's Usage table"
for option in $options; do
  # An entry begins with its option; /? must not be read as a pattern.
  pattern=$(sed 's/[?]/[?]/g' <<<"$option")
  grep -Eq "^ {7}$pattern( |,|$)" <<<"$page" || fail "the manual page documents no $option option"
done
messages=$(sed -n '/^## Usage$/,/^## /p' "$source_dir/README.md" |
  sed -n 's/^| `\([A-Z][^`]*\)` | [0-9] |.*/\1/p' | sed 's/ N$//')
[ -n "$messages" ] || fail "no messages read from the README's Usage table"
while IFS= read -r message; do
  grep -qF -- "$message" <<<"$page" || fail "the manual page does not explain '$message'"
done <<<"$messages"

# --- lintian: no error and no warning (the overrides say why for each).
lintian --fail-on error,warning --display-info --show-overrides "$deb" >"$work/lintian" 2>&1 ||
  fail "lintian reports errors or warnings"
grep -v 'running with root privileges' "$work/lintian" | sed 's/^/  lintian: /'

# --- The unpacked program: a command-line run on this machine, which has no
# Orvik2 device, and the dialog without a display, which only a program that
# has loaded its dialog module from /usr/lib/orvik-update reports.
program=$tree/usr/bin/orvik-update
(cd "$work" && timeout 60 "$program" /s /log update.log) </dev/null >"$work/out" 2>"$work/err"
expect_eq "status of /s" 1 "$?"
expect_bytes "console text of /s" "$work/out" $'Downloading via command line\nNo Orvik2 device connected\n'
grep -Eq '^[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : No Orvik2 device connected'$'\r$' \
  "$work/update.log" || fail "log entry: $(cat "$work/update.log" 2>&1)"
timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" </dev/null >"$work/out" 2>"$work/err"
expect_eq "status without a display" 1 "$?"
grep -q 'No display can be opened for the update dialog' "$work/err" ||
  fail "the unpacked program did not load its dialog module: $(cat "$work/err")"

finish "Debian package $(basename "$deb")"
