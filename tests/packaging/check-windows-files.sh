#!/usr/bin/env bash
# Checks the Windows release files without running them: the zip's files,
# the MSI's tables (per machine, Program Files, the upgrade code, no PATH
# change), the version in the exe, the checksums and, given the signing
# certificate, the signatures of the exe and the MSI.
#   check-windows-files.sh DIST VERSION [CERT.pem]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
dist=$(cd "$1" && pwd)
version=$2
cert=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/checks.sh"

msi=$dist/orvik-update-$version-x64.msi
# The time the files carry: the last commit's, as tools/package.sh takes it.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
zip=$dist/orvik-update-$version-win64.zip
arch=$(dpkg --print-architecture)
debs=$(printf '%s\n' "orvik-update_${version}_$arch.deb" "orvik-update-gui_${version}_$arch.deb")

# --- dist/ holds the release files, a bill of materials beside each, and
# the checksums of all of them, nothing else.
release_files=$(printf '%s\n' "$(basename "$zip")" "$(basename "$msi")" "$debs")
covered=$(awk '{ print; print $0 ".spdx.json" }' <<<"$release_files" | sort)
expect_lines "files in dist/" "$(printf '%s\n' SHA256SUMS "$covered" | sort)" "$(cd "$dist" && ls | sort)"
(cd "$dist" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not match"
expect_lines "files SHA256SUMS covers" "$covered" "$(awk '{print $2}' "$dist/SHA256SUMS" | sort)"

# --- The zip: one folder with the exe, README.md and LICENSE.txt.
folder=orvik-update-$version-win64
expect_lines "entries of the zip" "$(printf '%s\n' "$folder/" "$folder/LICENSE.txt" "$folder/README.md" "$folder/orvik-update.exe")" \
  "$(unzip -Z1 "$zip" | sort)"
unzip -q "$zip" -d "$work/zip"
exe=$work/zip/$folder/orvik-update.exe
expect_same_file "README.md in the zip" "$source_dir/README.md" "$work/zip/$folder/README.md"
expect_same_file "LICENSE.txt in the zip" "$source_dir/LICENSE" "$work/zip/$folder/LICENSE.txt"
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -Eq '^Magic[[:space:]]+020b' <<<"$headers" || fail "the exe is not a 64-bit image"
grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$headers" || fail "the exe is not a console program"
# The version resource: the packages' version, and the license.
strings=$(wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 -c | tr -c '[:print:]' '\n' | grep -v '^.\?$')
resource_value() { awk -v key="$1" 'found { print; exit } $0 == key { found = 1 }' <<<"$strings"; }
expect_eq "ProductVersion of the exe" "$version" "$(resource_value ProductVersion)"
expect_eq "FileVersion of the exe" "$version" "$(resource_value FileVersion)"
resource_value LegalCopyright | grep -q 'MIT License' || fail "LegalCopyright names no license: $(resource_value LegalCopyright)"
# One publisher in every file: the exe's, the MSI's and the packages'.
expect_eq "CompanyName of the exe" "The orvik-update developers" "$(resource_value CompanyName)"

# --- The MSI's tables (msiinfo writes them with CR LF).
msi_table() { msiinfo export "$msi" "$1" | tr -d '\r'; }
property() { msi_table Property | awk -F'\t' -v name="$1" '$1 == name { print $2 }'; }
expect_eq "ProductName" "Orvik Update" "$(property ProductName)"
expect_eq "ProductVersion" "$version" "$(property ProductVersion)"
expect_eq "Manufacturer" "The orvik-update developers" "$(property Manufacturer)"
# Every version has this upgrade code, or an upgrade would not find the
# installed version and install a second one beside it.
expect_eq "UpgradeCode" "{676D2CC5-A881-4207-8DE3-0388FFA762C2}" "$(property UpgradeCode)"
expect_eq "ALLUSERS (per machine)" 1 "$(property ALLUSERS)"
property ARPCOMMENTS | grep -q 'MIT License' || fail "ARPCOMMENTS names no license"
TZ=UTC LC_ALL=C msiinfo suminfo "$msi" | tr -d '\r' >"$work/suminfo"
grep -qx 'Template: x64;1033' "$work/suminfo" || fail "not an x64 package: $(grep Template "$work/suminfo")"
# Older versions are found and removed; no Environment table: no PATH change.
msi_table Upgrade | grep -q '^{676D2CC5-A881-4207-8DE3-0388FFA762C2}'$'\t\t'"$version" ||
  fail "no Upgrade row for versions below $version"
msi_table InstallExecuteSequence | grep -q '^RemoveExistingProducts' || fail "no RemoveExistingProducts"
msiinfo tables "$msi" | grep -qx Environment && fail "the MSI changes environment variables"
expect_lines "install folders" "$(printf '%s\n' $'CommonAppDataFolder\tTARGETDIR\t.' \
  $'INSTALLDIR\tProgramFiles64Folder\tOrvik Update' $'LOGDIR\tCommonAppDataFolder\torvik-update' \
  $'ProgramFiles64Folder\tTARGETDIR\t.' $'TARGETDIR\t\tSourceDir')" \
  "$(msi_table Directory | tail -n +4 | sort)"
# The log folder in ProgramData: created, and its access list replaced by
# one where the administrators own it and only they and SYSTEM may write
# (Wine keeps no access lists, so the table is what can be checked).
expect_lines "folders created" $'LOGDIR\tLogFolder' "$(msi_table CreateFolder | tail -n +4)"
expect_lines "locked permissions" \
  $'LogFolder\tLOGDIR\tCreateFolder\tO:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)\t' \
  "$(msi_table MsiLockPermissionsEx | tail -n +4)"
# The exe's file version and language in the File table, as Windows compares
# them on an upgrade; a versioned file has no hash.
exe_row=$(msi_table File | awk -F'\t' '$1 == "OrvikUpdateExe" { print $5 "|" $6 }')
expect_eq "version|language of the exe in the File table" "$version.0|1033" "$exe_row"
msi_table MsiFileHash | grep -q '^OrvikUpdateExe'$'\t' && fail "the versioned exe has a file hash"
# The summary: its dates the last commit's, its package code the name of the
# version and of what the package installs (a version 5 UUID).
summary_date=$(TZ=UTC LC_ALL=C date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
grep -qx "Created: $summary_date" "$work/suminfo" || fail "creation date of the MSI: $(grep Created "$work/suminfo")"
grep -qx "Last saved: $summary_date" "$work/suminfo" || fail "save date of the MSI: $(grep saved "$work/suminfo")"
grep -Eqx 'Revision number \(UUID\): \{[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\}' \
  "$work/suminfo" || fail "package code: $(grep Revision "$work/suminfo")"
# 256: every component is 64-bit.
others=$(msi_table Component | tail -n +4 | awk -F'\t' '$4 != 256')
[ -z "$others" ] || fail "components that are not 64-bit: $others"
# The files it installs are those of the zip, the signed exe among them.
(cd "$work" && msiextract -C msi "$msi" >/dev/null) || fail "msiextract failed"
for file in orvik-update.exe README.md LICENSE.txt; do
  expect_same_file "$file in the MSI" "$work/zip/$folder/$file" "$work/msi/Orvik Update/$file"
done

# --- What docs/DEPLOYMENT.md gives deployment tools (detection rules,
# uninstall command lines) is this MSI's and this exe's.
doc=$source_dir/docs/DEPLOYMENT.md
doc_code() { sed -n "s/^| $1 | \`\({[0-9A-F-]*}\)\` |\$/\1/p" "$doc"; }
expect_eq "UpgradeCode docs/DEPLOYMENT.md gives" "$(property UpgradeCode)" "$(doc_code 'UpgradeCode (every version)')"
expect_eq "ProductCode docs/DEPLOYMENT.md gives" "$(property ProductCode)" \
  "$(doc_code "ProductCode (version $version)")"
grep -qF "msiexec /x $(property ProductCode) /qn" "$doc" || fail "docs/DEPLOYMENT.md uninstalls no $(property ProductCode)"
grep -qF "msiexec /i orvik-update-$version-x64.msi /qn" "$doc" || fail "docs/DEPLOYMENT.md installs no $(basename "$msi")"
file_version=$("$source_dir/packaging/windows/exe-version.py" "$exe")
# The time in the exe's header is the last commit's (the linker and strip
# take SOURCE_DATE_EPOCH), not the time it was linked.
expect_eq "link time in the exe's header" "$epoch" "$(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
print(struct.unpack_from("<I", data, struct.unpack_from("<I", data, 0x3C)[0] + 8)[0])' "$exe")"
expect_eq "file version of the exe" "$version.0" "$file_version"
expect_eq "file version docs/DEPLOYMENT.md gives" "$file_version" \
  "$(sed -n 's/^| exe file version | `\([0-9.]*\)` |$/\1/p' "$doc")"

# --- Signatures, when the files were signed.
if [ -n "$cert" ]; then
  for signed in "$exe" "$msi"; do
    if osslsigncode verify -CAfile "$cert" -in "$signed" >"$work/verify" 2>&1 &&
      grep -qx 'Signature verification: ok' "$work/verify"; then
      echo "  $(basename "$signed"): signature verification ok, signed by" \
        "$(grep -m1 -E '^\s+Subject' "$work/verify" | sed 's/^\s*Subject\s*: *//')"
    else
      fail "signature of $(basename "$signed"):" \
        "$(grep -E 'Error:|Signature verification|stream' "$work/verify" | tr -s '\t\n' '  ')"
    fi
    grep -Eq '^Message digest algorithm *: SHA256' "$work/verify" || fail "$(basename "$signed") is not signed with SHA-256"
  done
else
  echo "  signatures not checked: no certificate given (an unsigned build)"
fi

finish "Windows files"
