#!/usr/bin/env bash
# Checks the Debian packages as dpkg, apt, lintian and an admin meet them:
# orvik-update (the program, without Qt) and orvik-update-gui (its dialog),
# their metadata, files and maintainer scripts, the manual page against the
# README's Usage, what apt would install on a server, and the programs of
# their unpacked trees.
#   check-deb.sh DIST VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
dist=$(cd "$1" && pwd)
version=$2
arch=$(dpkg --print-architecture)
deb=$dist/orvik-update_${version}_$arch.deb
gui_deb=$dist/orvik-update-gui_${version}_$arch.deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/checks.sh"

# --- Metadata.
field() { dpkg-deb -f "$1" "$2"; }
# The package names of a relation field, one a line.
names() { tr ',|' '\n\n' <<<"$1" | sed 's/^ *//; s/ .*//' | sed '/^$/d'; }
for package in "$deb" "$gui_deb"; do
  name=$(basename "$package" | cut -d_ -f1)
  expect_eq "Package of $(basename "$package")" "$name" "$(field "$package" Package)"
  expect_eq "Version of $name" "$version" "$(field "$package" Version)"
  expect_eq "Architecture of $name" "$arch" "$(field "$package" Architecture)"
  expect_eq "Section of $name" utils "$(field "$package" Section)"
  [ -n "$(field "$package" Maintainer)" ] || fail "$name has no Maintainer"
done
# The program: the C library, hidapi and libsystemd (logind's inhibitor),
# no Qt; the dialog recommended.
depends=$(field "$deb" Depends)
for package in libc6 libhidapi-hidraw0 libstdc++6 libsystemd0; do
  names "$depends" | grep -qxF "$package" || fail "Depends of orvik-update lacks $package: $depends"
done
qt=$(names "$depends" | grep -i 'qt')
[ -z "$qt" ] || fail "orvik-update depends on Qt: $qt"
expect_eq "Recommends of orvik-update" "orvik-update-gui (= $version)" "$(field "$deb" Recommends)"
# The dialog: Qt, and the program of the same version. It takes the module
# over from the orvik-update that held it (1.1.0): Breaks and Replaces name
# a version above that one and not above this one.
gui_depends=$(field "$gui_deb" Depends)
grep -qF "orvik-update (= $version)" <<<"$gui_depends" || fail "orvik-update-gui does not depend on orvik-update $version: $gui_depends"
names "$gui_depends" | grep -qxF libqt6widgets6 || fail "orvik-update-gui does not depend on Qt: $gui_depends"
for relation in Breaks Replaces; do
  value=$(field "$gui_deb" "$relation")
  bound=$(sed -n 's/^orvik-update (<< \(.*\))$/\1/p' <<<"$value")
  if [ -z "$bound" ]; then
    fail "$relation of orvik-update-gui: '$value', not orvik-update (<< VERSION)"
  elif ! dpkg --compare-versions 1.1.0 lt "$bound" || ! dpkg --compare-versions "$bound" le "$version"; then
    fail "$relation of orvik-update-gui: $value does not take over from 1.1.0"
  fi
done

# --- Files: these and no others, owned by root.
expected_files=$(cat <<'EOF_FILES'
-rw-r--r-- ./lib/systemd/system/orvik-update.service
-rw-r--r-- ./lib/systemd/system/orvik-update.timer
-rwxr-xr-x ./usr/bin/orvik-update
-rw-r--r-- ./usr/lib/udev/rules.d/70-orvik-update.rules
-rw-r--r-- ./usr/share/doc/orvik-update/NEWS.gz
-rw-r--r-- ./usr/share/doc/orvik-update/changelog.gz
-rw-r--r-- ./usr/share/doc/orvik-update/copyright
-rw-r--r-- ./usr/share/lintian/overrides/orvik-update
-rw-r--r-- ./usr/share/man/man1/orvik-update.1.gz
EOF_FILES
)
expected_gui_files=$(cat <<'EOF_FILES'
-rw-r--r-- ./usr/lib/orvik-update/orvik-update-qt.so
-rw-r--r-- ./usr/share/doc/orvik-update-gui/changelog.gz
-rw-r--r-- ./usr/share/doc/orvik-update-gui/copyright
EOF_FILES
)
files_of() { # DEB
  dpkg-deb -c "$1" >"$work/contents"
  others=$(awk '$2 != "root/root"' "$work/contents")
  [ -z "$others" ] || fail "entries of $(basename "$1") not owned by root: $others"
  awk '$1 !~ /^d/ {print $1, $6}' "$work/contents"
}
expect_lines "files of orvik-update" "$expected_files" "$(files_of "$deb")"
expect_lines "files of orvik-update-gui" "$expected_gui_files" "$(files_of "$gui_deb")"

tree=$work/tree
dpkg-deb -x "$deb" "$tree"
dpkg-deb -e "$deb" "$work/control"
for unit in orvik-update.service orvik-update.timer; do
  expect_same_file "$unit" "$source_dir/deploy/systemd/$unit" "$tree/lib/systemd/system/$unit"
done
dpkg-deb -x "$gui_deb" "$work/gui"
for elf in "$tree/usr/bin/orvik-update" "$work/gui/usr/lib/orvik-update/orvik-update-qt.so"; do
  sections=$(readelf -S -W "$elf")
  grep -q ' \.symtab ' <<<"$sections" && fail "${elf#"$work"/} is not stripped"
  grep -q ' \.comment ' <<<"$sections" && fail "${elf#"$work"/} keeps its .comment section"
done
rule=$tree/usr/lib/udev/rules.d/70-orvik-update.rules
expect_eq "rule lines tagging uaccess" 2 "$(grep -c '^KERNEL=="hidraw\*".*TAG+="uaccess"' "$rule")"
zcat "$tree/usr/share/doc/orvik-update/changelog.gz" | head -1 | grep -q "^orvik-update ($version) " ||
  fail "the changelog does not begin with $version"
# The changelog's date is the one the files carry: the last commit's.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
expect_eq "date of the changelog" "$(date -u -R -d "@$epoch")" \
  "$(zcat "$tree/usr/share/doc/orvik-update/changelog.gz" | sed -n 's/^ -- .*>  //p' | head -1)"
copyright=$tree/usr/share/doc/orvik-update/copyright
grep -q '^License: Expat$' "$copyright" || fail "copyright names no Expat (MIT) license"
expect_lines "license text of the copyright file" "$(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE")" \
  "$(sed -n '/^ Permission is hereby granted/,$p' "$copyright" | sed 's/^ //; s/^\.$//')"

# --- Maintainer scripts: valid sh; udev rereads its rules on install and
# removal; and the systemd units are neither enabled nor started nor
# stopped, on a fresh install and on an upgrade. Each script runs here with
# stand-ins for the tools it calls (they log their arguments), on a system
# with systemd running as far as the scripts can tell.
for script in postinst postrm; do
  sh -n "$work/control/$script" || fail "$script is not valid sh"
  grep -q 'udevadm control --reload-rules' "$work/control/$script" || fail "$script does not reload udev's rules"
done
stubs=$work/stubs
mkdir -p "$stubs"
for tool in deb-systemd-helper deb-systemd-invoke systemctl udevadm; do
  # was-enabled and debian-installed answer no: the units are new here.
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\ncase "$*" in *was-enabled*|*debian-installed*) exit 1;; esac\nexit 0\n' \
    "$tool" "$work" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
# /run/systemd/system is what the scripts test for systemd: a copy of each
# script looks for it in a folder of this check instead.
mkdir -p "$work/run/systemd/system"
# What SCRIPT ARGS... does to the units: the stand-ins' calls that enable,
# start or stop one.
units_touched() { # SCRIPT-FILE NAME ARGS...
  sed "s#/run/systemd/system#$work/run/systemd/system#g" "$1" >"$work/script"
  local name=$2
  shift 2
  rm -f "$work/calls"
  PATH=$stubs:$PATH DPKG_MAINTSCRIPT_NAME=$name DPKG_MAINTSCRIPT_PACKAGE=orvik-update \
    sh "$work/script" "$@" >/dev/null 2>&1 || fail "$name $* failed"
  grep -E ' (enable|start|stop|restart|try-restart|reload-or-restart)( |$)' "$work/calls" 2>/dev/null
}
for step in "preinst install" "postinst configure" "preinst upgrade 1.1.0" "postinst configure 1.1.0"; do
  read -r script args <<<"$step"
  [ -e "$work/control/$script" ] || continue # no such script: it does nothing
  # shellcheck disable=SC2086 # the script's arguments
  touched=$(units_touched "$work/control/$script" $script $args)
  [ -z "$touched" ] || fail "$step enables, starts or stops units: $touched"
done
# The same run catches a postinst that enables the timer.
sed "s/^exit 0\$/deb-systemd-helper enable 'orvik-update.timer'\nexit 0/" "$work/control/postinst" >"$work/enabling"
[ -n "$(units_touched "$work/enabling" postinst configure)" ] ||
  fail "a postinst that enables the timer is not caught"

# --- The manual page: renders without a warning, and documents every option
# and every console verdict that the README's Usage section lists, and the
# PERMISSIONS section that the program's hint points at.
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
grep -q '^PERMISSIONS$' <<<"$page" || fail "the manual page has no PERMISSIONS section"
while IFS= read -r message; do
  grep -qF -- "$message" <<<"$page" || fail "the manual page does not explain '$message'"
done <<<"$messages"

# --- lintian: no error and no warning (the overrides say why for each).
lintian --fail-on error,warning --display-info --show-overrides "$deb" "$gui_deb" >"$work/lintian" 2>&1 ||
  fail "lintian reports errors or warnings"
grep -v 'running with root privileges' "$work/lintian" | sed 's/^/  lintian: /'

# --- A server: apt installs the program without its Recommends and with
# no Qt library, on a system that has nothing installed yet (an empty dpkg
# status, so that this machine's own Qt hides nothing). With Recommends the
# same simulation brings the dialog's package and Qt along, which shows the
# check can see Qt.
: >"$work/status"
simulate() { # APT-GET OPTIONS...
  apt-get --simulate -o Dir::State::status="$work/status" -o Debug::NoLocking=1 \
    install "$@" 2>"$work/apt-err" | sed -n 's/^Inst \([^ ]*\) .*/\1/p'
}
server=$(simulate --no-install-recommends "$deb")
if [ -z "$server" ]; then
  fail "apt-get --simulate installs nothing: $(cat "$work/apt-err")"
else
  qt=$(grep -i 'qt' <<<"$server")
  [ -z "$qt" ] || fail "apt-get --no-install-recommends would install Qt: $(tr '\n' ' ' <<<"$qt")"
  grep -qx orvik-update <<<"$server" || fail "apt-get --simulate does not install orvik-update: $server"
  echo "  apt-get --simulate install --no-install-recommends ./$(basename "$deb") on an empty system:" \
    "$(wc -l <<<"$server") packages, none of Qt: $(sort <<<"$server" | tr '\n' ' ')"
fi
desktop=$(simulate "$deb" "$gui_deb")
grep -qx libqt6widgets6 <<<"$desktop" || fail "with the dialog's package apt installs no Qt: $desktop"

# --- The unpacked program: a command-line run on this machine, which has no
# Orvik2 device; the dialog without its package, which says how to get it;
# and the dialog with it, without a display, which only a program that has
# loaded its dialog module from /usr/lib/orvik-update reports.
program=$tree/usr/bin/orvik-update
(cd "$work" && timeout 60 "$program" /s /log update.log) </dev/null >"$work/out" 2>"$work/err"
expect_eq "status of /s" 1 "$?"
expect_bytes "console text of /s" "$work/out" $'Downloading via command line\nNo Orvik2 device connected\n'
grep -Eq '^[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : No Orvik2 device connected'$'\r$' \
  "$work/update.log" || fail "log entry: $(cat "$work/update.log" 2>&1)"
no_display() { timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" </dev/null >"$work/out" 2>"$work/err"; }
no_display
expect_eq "status without the dialog's package" 1 "$?"
expect_bytes "stderr without the dialog's package" "$work/err" \
  "The update dialog cannot be loaded: no orvik-update-qt.so beside the program or in $tree/usr/lib/orvik-update; install the package orvik-update-gui for it, or use /s to update from the command line."$'\n'
dpkg-deb -x "$gui_deb" "$tree"
no_display
expect_eq "status without a display" 1 "$?"
grep -q 'No display can be opened for the update dialog' "$work/err" ||
  fail "the unpacked program did not load its dialog module: $(cat "$work/err")"

finish "Debian packages $(basename "$deb") and $(basename "$gui_deb")"
