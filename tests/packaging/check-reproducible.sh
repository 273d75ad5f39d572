#!/usr/bin/env bash
# The release files of one commit, built twice, unsigned, by tools/package.sh
# in two clones of it: in different folders, time zones, locales and umasks
# (077 the second time), one after the other. Every file in dist/ must have
# the same bytes; diffoscope shows what differs when one does not.
#   check-reproducible.sh FOLDER
# The builds go to FOLDER (created, emptied); the second one's files stay in
# FOLDER/dist for run-package-tests.sh. It builds HEAD: what is not committed is
# not in the clones.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# One build: clone FOLDER, then tools/package.sh with the given umask, time
# zone and locale and no signing key.
build() { # FOLDER UMASK TZ LC_ALL
  git clone -q --no-hardlinks "$source_dir" "$1" || return 1
  (cd "$1" && umask "$2" && env -u ORVIK_SIGN_CERT -u ORVIK_SIGN_KEY -u ORVIK_SIGN_PASS \
    TZ="$3" LC_ALL="$4" tools/package.sh) >"$1.log" 2>&1 ||
    { tail -30 "$1.log"; return 1; }
}
first=$out/a/orvik-update
second=$out/build-two/in/another/place/orvik-update
status=0
build "$first" 022 UTC C.UTF-8 || { echo "FAIL: the first build failed"; exit 1; }
build "$second" 077 Asia/Tokyo C || { echo "FAIL: the second build failed"; exit 1; }

files=$(cd "$first/dist" && ls)
if [ "$files" != "$(cd "$second/dist" && ls)" ]; then
  echo "FAIL: the builds made different files:"
  diff <(echo "$files") <(cd "$second/dist" && ls) | sed 's/^/  /'
  status=1
fi
for file in $files; do
  if ! cmp -s "$first/dist/$file" "$second/dist/$file"; then
    echo "FAIL: $file differs between the builds:"
    diffoscope --text - "$first/dist/$file" "$second/dist/$file" 2>&1 | head -200 | sed 's/^/  /'
    status=1
  fi
done
cp -r "$second/dist" "$out/dist"
[ "$status" -eq 0 ] && echo "ok: the two builds made the same $(wc -w <<<"$files") files ($(tr '\n' ' ' <<<"$files"))"
exit "$status"
