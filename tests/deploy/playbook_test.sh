#!/usr/bin/env bash
# The example playbook deploy/ansible/playbook.yml as it stands, run with
# ansible-playbook against this machine (local connection, no become), the
# simulator named as the program, on simulated fleets: the host's exit
# status and PLAY RECAP, the facts (from a JSON fact cache), the fleet
# report line by line, and idempotence. No network, no real time.
#   playbook_test.sh SIMULATOR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
sim=$1
playbook=$source_dir/deploy/ansible/playbook.yml

if ! command -v ansible-playbook >/dev/null; then
  echo "SKIP: ansible-playbook is not installed (tools/install-deps.sh all installs ansible-core)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$source_dir/tests/packaging/checks.sh"

# Everything Ansible keeps goes into this test's folder: a HOME of its own,
# an empty configuration (no ansible.cfg of the current folder or of ~).
mkdir -p "$work/home"
: >"$work/ansible.cfg"
: >"$work/started"
ansible_env=(HOME="$work/home" ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_HOME="$work/ansible"
             ANSIBLE_LOCAL_TEMP="$work/ansible/tmp" ANSIBLE_REMOTE_TEMP="$work/ansible/remote-tmp"
             ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 ANSIBLE_RETRY_FILES_ENABLED=false
             ANSIBLE_PYTHON_INTERPRETER=auto_silent ANSIBLE_CACHE_PLUGIN=jsonfile)

# play NAME EXTRA-VARS-JSON [ARGS...]: runs the playbook, its output in
# $work/NAME.out, its exit status in $status; the report is $work/NAME.tsv,
# the fact cache $work/NAME.facts. Without ARGS, the inventory is this
# machine alone: -i localhost, -c local.
play() {
  local name=$1 vars=$2
  shift 2
  [ $# -gt 0 ] || set -- -i localhost, -c local
  status=0
  env "${ansible_env[@]}" ANSIBLE_CACHE_PLUGIN_CONNECTION="$work/$name.facts" \
    timeout 120 ansible-playbook "$@" "$playbook" \
    -e '{"orvik_update_install": false, "orvik_update_become": false}' \
    -e "{\"orvik_update_report\": \"$work/$name.tsv\"}" -e "$vars" \
    </dev/null >"$work/$name.out" 2>&1 || status=$?
}
# The extra vars that name the simulator, with these options, as the program.
sim_program() {
  local json="[\"$sim\", \"--sim-virtual-time\""
  for arg in "$@"; do json+=", \"$arg\""; done
  echo "{\"orvik_update_program\": $json]}"
}
# FIELD of HOST's line in the PLAY RECAP of run NAME: ok, changed, failed...
recap() { # NAME HOST FIELD
  sed -n '/^PLAY RECAP/,$p' "$work/$1.out" | awk -v host="$2" -v field="$3" '
    $1 == host { for (i = 3; i <= NF; i++) { split($i, kv, "="); if (kv[1] == field) print kv[2] } }'
}
# The role's facts of HOST in the fact cache of run NAME, one line each:
# a device as position|serial|model|before|after|result|message, then the summary
# and the error.
facts() { # NAME HOST
  python3 - "$work/$1.facts/$2" <<'EOF'
import json, sys
facts = json.load(open(sys.argv[1]))
shown = lambda v: "null" if v is None else str(v)
for d in facts["orvik_update_devices"]:
    print("|".join(shown(d[k]) for k in ("position", "serial", "model", "before", "after", "result", "message")))
summary = facts["orvik_update_summary"]
print("summary:", " ".join(f"{k}={shown(summary[k])}" for k in sorted(summary)))
print("error:", facts["orvik_update_error"])
EOF
}
row() { local IFS=$'\t'; echo "$*"; }
# The outcome of run NAME on HOST: exit status zero or not, the recap's
# changed and failed counts.
expect_run() { # NAME HOST zero|nonzero CHANGED FAILED
  if [ "$3" = zero ]; then
    expect_eq "$1: exit status" 0 "$status"
  elif [ "$status" -eq 0 ]; then
    fail "$1: exit status 0"
  fi
  expect_eq "$1: changed of $2" "$4" "$(recap "$1" "$2" changed)"
  expect_eq "$1: failed of $2" "$5" "$(recap "$1" "$2" failed)"
  if [ "$(recap "$1" "$2" ok)" = "" ]; then
    echo "  output of $1:"
    sed 's/^/    /' "$work/$1.out" | tail -40
  fi
}

# --- A fleet with one failing device: the failure is reported, the other
# two devices' results too (one up to date, one updated), and the host
# fails once the report is written.
play failing "$(sim_program --sim-device=A --sim-fault=refuse=30:85 --sim-device=A:0205 --sim-device=B:0203)"
expect_run failing localhost nonzero 1 1
grep -q 'FAILED! => .*"msg": "orvik-update on localhost: status 1, 3 device(s) seen; SIM0001: Orvik2 download failure: -123"' \
  "$work/failing.out" || fail "failing: no failure message naming the device"
expect_lines "failing: facts" "$(printf '%s\n' \
  '1|SIM0001|Orvik2-A|2.04|2.04|block_failed|Orvik2 download failure: -123' \
  '2|SIM0002|Orvik2-A|2.05|2.05|up_to_date|Orvik2 at latest version' \
  '3|SIM0003|Orvik2-B|2.03|2.05|updated|FW update successful' \
  'summary: devices=3 failed=1 not_compatible=0 notices=[] reason=null status=1 successors=0 up_to_date=1 updated=1' \
  'error: ')" "$(facts failing localhost)"
expect_lines "failing: report" "$(
  row localhost 1 SIM0001 Orvik2-A 2.04 2.04 block_failed 'Orvik2 download failure: -123'
  row localhost 2 SIM0002 Orvik2-A 2.05 2.05 up_to_date 'Orvik2 at latest version'
  row localhost 3 SIM0003 Orvik2-B 2.03 2.05 updated 'FW update successful')" "$(cat "$work/failing.tsv")"

# --- Idempotence: on a fleet that is up to date (as the last one would be
# once fixed) nothing changes and nothing fails.
play current "$(sim_program --sim-device=A:0205 --sim-device=B:0205)"
expect_run current localhost zero 0 0
expect_lines "current: facts" "$(printf '%s\n' \
  '1|SIM0001|Orvik2-A|2.05|2.05|up_to_date|Orvik2 at latest version' \
  '2|SIM0002|Orvik2-B|2.05|2.05|up_to_date|Orvik2 at latest version' \
  'summary: devices=2 failed=0 not_compatible=0 notices=[] reason=null status=0 successors=0 up_to_date=2 updated=0' \
  'error: ')" "$(facts current localhost)"
expect_lines "current: report" "$(
  row localhost 1 SIM0001 Orvik2-A 2.05 2.05 up_to_date 'Orvik2 at latest version'
  row localhost 2 SIM0002 Orvik2-B 2.05 2.05 up_to_date 'Orvik2 at latest version')" \
  "$(cat "$work/current.tsv")"

# --- An updatable fleet without failures: changed, and ok.
play updatable "$(sim_program --sim-device=A --sim-device=B:0203 --sim-device=orvik3)"
expect_run updatable localhost zero 1 0
expect_lines "updatable: facts" "$(printf '%s\n' \
  '1|SIM0001|Orvik2-A|2.04|2.05|updated|FW update successful' \
  '2|SIM0002|Orvik2-B|2.03|2.05|updated|FW update successful' \
  '3|SIM0003|Orvik3|2.04|2.04|successor|Orvik3 device found' \
  'summary: devices=3 failed=0 not_compatible=0 notices=[] reason=null status=0 successors=1 up_to_date=0 updated=2' \
  'error: ')" "$(facts updatable localhost)"

# --- Runs without a summary line (a program that is not there, one that
# stops at once with a message), one without a device and one whose
# /device names none: each fails the host with what went wrong, and the
# report says it in one line.
cases=(
  "missing|{\"orvik_update_program\": [\"$work/no-such-program\"]}|error|no summary line from $work/no-such-program (exit status 2): [Errno 2] No such file or directory: b'$work/no-such-program'"
  "stopped|$(sim_program --sim-fault=bogus)|error|no summary line from $sim (exit status 2): orvik-update-sim: unknown or malformed simulator fault: --sim-fault=bogus"
  "empty|$(sim_program --sim-none)|no_device|No Orvik2 device connected"
  "wrongserial|$(sim_program --sim-device=A --sim-device=B)|unknown_serial|No Orvik2 device with serial SN-0042"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name vars result message <<<"$entry"
  [ "$name" != wrongserial ] || vars=${vars%\}}', "orvik_update_extra_args": ["/device", "SN-0042"]}'
  play "$name" "$vars"
  expect_run "$name" localhost nonzero 0 1
  expect_lines "$name: report" "$(row localhost - - - - - "$result" "$message")" "$(cat "$work/$name.tsv")"
  if [ "$result" = error ]; then
    grep -qF "\"msg\": \"orvik-update on localhost: $message\"" "$work/$name.out" ||
      fail "$name: the failure does not say: $message"
    expect_eq "$name: facts" "error: $message" "$(facts "$name" localhost | tail -1)"
  fi
done

# --- A host whose device lock cannot be had: its device is left alone, and
# the report says why, in the host's line and in the device's.
reason='cannot lock /dev/hidraw0: No locks available'
play lockless "$(sim_program --sim-device=A "--sim-lock-unavailable=$reason")"
expect_run lockless localhost nonzero 0 1
expect_lines "lockless: report" "$(
  row localhost - - - - - lock_unavailable "Orvik2 device lock not available: $reason"
  row localhost 1 SIM0001 - 2.04 - busy "Orvik2 device lock not available: $reason")" \
  "$(cat "$work/lockless.tsv")"

# --- Three hosts, one report: each host's devices in inventory order, and a
# host that never got to the run (its Python is missing) as not run. The
# second host's device has a serial that JSON escapes, and one the
# program shows by codes (a ']' and a tab, which would break the report).
cat >"$work/inventory.yml" <<EOF
all:
  vars:
    ansible_connection: local
  hosts:
    hub-a:
      orvik_update_program: ["$sim", --sim-virtual-time, --sim-device=A, --sim-fault=refuse=30:85, --sim-device=A:0205]
    hub-b:
      orvik_update_program: ["$sim", --sim-virtual-time, "--sim-device=B:0203:serial=Qé\\"]\t"]
    hub-c:
      ansible_python_interpreter: $work/no-such-python
EOF
play hosts '{}' -i "$work/inventory.yml"
[ "$status" -ne 0 ] || fail "hosts: exit status 0"
expect_eq "hosts: failed of hub-a" 1 "$(recap hosts hub-a failed)"
expect_eq "hosts: changed of hub-b" 1 "$(recap hosts hub-b changed)"
expect_eq "hosts: failed of hub-b" 0 "$(recap hosts hub-b failed)"
expect_eq "hosts: failed of hub-c" 1 "$(recap hosts hub-c failed)"
expect_lines "hosts: report" "$(
  row hub-a 1 SIM0001 Orvik2-A 2.04 2.04 block_failed 'Orvik2 download failure: -123'
  row hub-a 2 SIM0002 Orvik2-A 2.05 2.05 up_to_date 'Orvik2 at latest version'
  row hub-b 1 'Qé"\x5D\x09' Orvik2-B 2.03 2.05 updated 'FW update successful'
  row hub-c - - - - - not_run 'no result from this host')" "$(cat "$work/hosts.tsv")"
expect_eq "hosts: facts of hub-b" '1|Qé"\x5D\x09|Orvik2-B|2.03|2.05|updated|FW update successful' \
  "$(facts hosts hub-b | head -1)"

# Nothing of Ansible's in the real home folder changed meanwhile.
if [ -d "${HOME:-/nonexistent}/.ansible" ]; then
  changed=$(find "$HOME/.ansible" -newer "$work/started" -print 2>/dev/null | head -5)
  [ -z "$changed" ] || fail "written into $HOME/.ansible: $changed"
fi

finish "the example playbook"
