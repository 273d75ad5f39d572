# shellcheck shell=bash
# Sourced by the release-file checks: counting failures and comparing
# (expect_bytes writes into the check's own folder, $work).
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_eq() { # what expected actual
  [ "$2" = "$3" ] || fail "$1: '$3', not '$2'"
}
# Lines of $2 are exactly those of $3.
expect_lines() { # what expected actual
  if [ "$2" != "$3" ]; then
    fail "$1 differ"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/  /'
  fi
}
# The bytes of file $2 are exactly $3.
expect_bytes() { # what file bytes
  printf '%s' "$3" >"$work/expected-bytes"
  if ! cmp -s "$work/expected-bytes" "$2"; then
    fail "$1"
    echo "  expected:"; od -c "$work/expected-bytes" | head -10
    echo "  actual:"; od -c "$2" | head -10
  fi
}
expect_same_file() { # what expected actual
  cmp -s "$2" "$3" || fail "$1: $3 differs from $2"
}
# Ends the check: its verdict, and status 1 when anything failed.
finish() { # name
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) of $1 failed"
    exit 1
  fi
  echo "ok: $1"
}
