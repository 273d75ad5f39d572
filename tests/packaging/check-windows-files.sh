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
zip=$dist/orvik-update-$version-win64.zip
deb=$(cd "$dist" && ls orvik-update_"$version"_*.deb 2>/dev/null)

# --- dist/ holds the three release files and their checksums, nothing else.
expect_lines "files in dist/" "$(printf '%s\n' SHA256SUMS "$(basename "$zip")" "$(basename "$msi")" "$deb" | sort)" \
  "$(cd "$dist" && ls | sort)"
(cd "$dist" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not match"
expect_lines "files SHA256SUMS covers" "$(printf '%s\n' "$deb" "$(basename "$msi")" "$(basename "$zip")" | sort)" \
  "$(awk '{print $2}' "$dist/SHA256SUMS" | sort)"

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
msiinfo suminfo "$msi" | tr -d '\r' >"$work/suminfo"
grep -qx 'Template: x64;1033' "$work/suminfo" || fail "not an x64 package: $(grep Template "$work/suminfo")"
# Older versions are found and removed; no Environment table: no PATH change.
msi_table Upgrade | grep -q '^{676D2CC5-A881-4207-8DE3-0388FFA762C2}'$'\t\t'"$version" ||
  fail "no Upgrade row for versions below $version"
msi_table InstallExecuteSequence | grep -q '^RemoveExistingProducts' || fail "no RemoveExistingProducts"
msiinfo tables "$msi" | grep -qx Environment && fail "the MSI changes environment variables"
expect_lines "install folders" "$(printf '%s\n' $'INSTALLDIR\tProgramFiles64Folder\tOrvik Update' \
  $'ProgramFiles64Folder\tTARGETDIR\t.' $'TARGETDIR\t\tSourceDir')" \
  "$(msi_table Directory | tail -n +4 | sort)"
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
file_version=$(wrestool -x --raw --type=16 "$exe" | python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
ms, ls = struct.unpack_from("<II", data, at + 8) if at >= 0 else (0, 0)
print(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")')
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
