#!/usr/bin/env bash
# The MSI as a deployment tool uses it, under Wine: a silent install into
# Program Files with its Add/Remove Programs entry and no PATH change, the
# installed program run as a script would, a silent uninstall that leaves
# nothing behind, and an upgrade over an older version.
#   check-msi-wine.sh MSI VERSION
# Runs in a Wine session (tests/win32/wine-session.sh) whose prefix it
# changes; run-package-tests.sh starts one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
msi=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/checks.sh"
: "${WINEPREFIX:?run in a Wine session}"

install_dir="$WINEPREFIX/drive_c/Program Files/Orvik Update"
installed_exe='C:\Program Files\Orvik Update\orvik-update.exe'

msiexec() { # ARGS...: its status in $status
  status=0
  timeout 120 wine msiexec "$@" /qn </dev/null >/dev/null 2>&1 || status=$?
}
# The Add/Remove Programs entries named Orvik Update: one line each,
# "DisplayVersion|Publisher|Comments".
arp_entries() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null |
    tr -d '\r' | awk '
      function flush() { if (name == "Orvik Update") print version "|" publisher "|" comments }
      /^HKEY_/ { flush(); name = version = publisher = comments = "" }
      { value = $0; sub(/^ +[A-Za-z]+ +REG_[A-Z_]+ +/, "", value) }
      $1 == "DisplayName" { name = value }
      $1 == "DisplayVersion" { version = value }
      $1 == "Publisher" { publisher = value }
      $1 == "Comments" { comments = value }
      END { flush() }'
}
system_path() {
  wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v Path \
    </dev/null 2>/dev/null | tr -d '\r' | grep -i '^ *Path '
}
expect_nothing_left() { # when
  [ -e "$install_dir" ] && fail "$1: $(ls -A "$install_dir" | tr '\n' ' ') left in Program Files"
  [ -e "$WINEPREFIX/drive_c/Program Files (x86)/Orvik Update" ] && fail "$1: a folder in Program Files (x86)"
  expect_eq "$1: Add/Remove Programs entries" "" "$(arp_entries)"
  # The log folder goes with the program when no log is left in it.
  [ -e "$WINEPREFIX/drive_c/ProgramData/orvik-update" ] && fail "$1: the empty log folder is left"
}

# The files the MSI installs, for the rebuilt installers below.
(cd "$work" && msiextract -C payload "$msi" >/dev/null) || fail "msiextract failed"
payload="$work/payload/Orvik Update"

# --- A silent install into Program Files, per machine, PATH left alone.
path_before=$(system_path)
[ -n "$path_before" ] || fail "no system PATH read"
msiexec /i "$msi"
expect_eq "status of msiexec /i" 0 "$status"
expect_lines "installed files" "$(printf '%s\n' LICENSE.txt README.md orvik-update.exe)" \
  "$(ls -A "$install_dir" 2>/dev/null | sort)"
for file in orvik-update.exe README.md LICENSE.txt; do
  expect_same_file "installed $file" "$payload/$file" "$install_dir/$file"
done
expect_eq "Add/Remove Programs entry" \
  "$version|The orvik-update developers|Orvik2 firmware updater. MIT License (LICENSE.txt in the installation folder)." \
  "$(arp_entries)"
expect_eq "system PATH after the install" "$path_before" "$(system_path)"

# --- The detection rule docs/DEPLOYMENT.md gives: the product's uninstall
# key, named by its product code, holds the version.
product_code=$(sed -n 's/^| ProductCode (version '"$version"') | `\({[0-9A-F-]*}\)` |$/\1/p' \
  "$source_dir/docs/DEPLOYMENT.md")
[ -n "$product_code" ] || fail "docs/DEPLOYMENT.md gives no ProductCode of $version"
display_version=$(wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product_code" \
  /v DisplayVersion </dev/null 2>/dev/null | tr -d '\r' | awk '$1 == "DisplayVersion" { print $3 }')
expect_eq "DisplayVersion under the uninstall key of $product_code" "$version" "$display_version"

# --- The installed program, as a deployment script runs it (/s, and /s /all
# as the remediation and the scheduled program of docs/DEPLOYMENT.md run it):
# no Orvik2 device here (Wine's own HID devices are of another vendor), so
# status 1, with the log where a SYSTEM run should keep it: the log folder
# the MSI made.
log_dir=$WINEPREFIX/drive_c/ProgramData/orvik-update
programdata_log=$log_dir/orvik-update.log
[ -d "$log_dir" ] || fail "the install did not create C:\\ProgramData\\orvik-update"
for options in "/s" "/s /all"; do
  run_status=0
  # shellcheck disable=SC2086 # the options are separate words
  (cd "$work" && timeout 120 wine "$installed_exe" $options /log 'C:\ProgramData\orvik-update\orvik-update.log') \
    </dev/null >"$work/out" 2>/dev/null || run_status=$?
  expect_eq "status of the installed program's $options" 1 "$run_status"
  expect_bytes "console text of the installed program's $options" "$work/out" \
    $'Downloading via command line\r\nNo Orvik2 device connected\r\n'
  grep -Eq '^[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : No Orvik2 device connected'$'\r$' \
    "$programdata_log" || fail "log of $options in ProgramData: $(cat "$programdata_log" 2>&1)"
  rm -f "$programdata_log"
done

# --- The installed program's /version: the version the package was built
# as, status 0, no device looked at.
run_status=0
(cd "$work" && timeout 120 wine "$installed_exe" /version) </dev/null >"$work/out" 2>/dev/null ||
  run_status=$?
expect_eq "status of the installed program's /version" 0 "$run_status"
expect_bytes "the installed program's /version" "$work/out" \
  "orvik-update $version (built-in firmware 2.05)"$'\r\n'

# --- A silent uninstall leaves nothing of it.
msiexec /x "$msi"
expect_eq "status of msiexec /x" 0 "$status"
expect_nothing_left "after msiexec /x"

# --- Upgrades: this version replaces an older one; an older one does not
# replace it, nor does a rebuild of the same version install a second entry.
oldest=0.0.1
[ "$version" != "$oldest" ] || fail "the project's version is $oldest, the one this check installs as older"
"$source_dir/packaging/windows/build-msi.sh" "$oldest" "$payload" "$work/older.msi" ||
  fail "building the older installer failed"
msiexec /i "$work/older.msi"
expect_eq "status of installing $oldest" 0 "$status"
expect_eq "entry of $oldest" "$oldest" "$(arp_entries | cut -d'|' -f1)"
msiexec /i "$msi"
expect_eq "status of the upgrade to $version" 0 "$status"
expect_eq "entries after the upgrade" "$version" "$(arp_entries | cut -d'|' -f1)"
expect_same_file "exe after the upgrade" "$payload/orvik-update.exe" "$install_dir/orvik-update.exe"
msiexec /i "$work/older.msi"
[ "$status" -ne 0 ] || fail "installing $oldest over $version succeeded"
"$source_dir/packaging/windows/build-msi.sh" "$version" "$payload" "$work/rebuilt.msi" ||
  fail "rebuilding the installer failed"
# The rebuild is the same product (its product code is the version's):
# Windows refuses it (1638) where Wine reinstalls it; either way it is
# not a second entry.
msiexec /i "$work/rebuilt.msi"
expect_eq "entries after the refused installs" "$version" "$(arp_entries | cut -d'|' -f1)"
msiexec /x "$msi"
expect_eq "status of msiexec /x after the upgrade" 0 "$status"
expect_nothing_left "after the upgrade's uninstall"

# --- The uninstall by product code that docs/DEPLOYMENT.md gives the
# deployment tools, which have no MSI at hand to uninstall with.
msiexec /i "$msi"
expect_eq "status of msiexec /i before the uninstall by code" 0 "$status"
msiexec /x "$product_code"
expect_eq "status of msiexec /x $product_code" 0 "$status"
expect_nothing_left "after msiexec /x $product_code"

finish "MSI under Wine"
