#!/usr/bin/env bash
# The example playbook deploy/ansible/playbook.yml as it stands, run with
# ansible-playbook against this machine (local connection, no become), the
# simulator named as the program, on simulated fleets: the host's exit
# status and PLAY RECAP, the facts (from a JSON fact cache), the fleet
# report line by line, idempotence, check mode, the variables' checks. No
# network, no real time.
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

# play NAME EXTRA-VARS-JSON [ARGS...]: runs the playbook with ARGS (further
# options of ansible-playbook), its output in $work/NAME.out, its exit status
# in $status; the report is $work/NAME.tsv, the fact cache $work/NAME.facts.
# Without an -i among ARGS, the inventory is this machine alone:
# -i localhost, -c local.
play() {
  local name=$1 vars=$2 arg
  shift 2
  local inventory=(-i "localhost," -c local)
  for arg in "$@"; do [ "$arg" != -i ] || inventory=(); done
  status=0
  env "${ansible_env[@]}" ANSIBLE_CACHE_PLUGIN_CONNECTION="$work/$name.facts" \
    timeout 120 ansible-playbook "${inventory[@]}" "$@" "$playbook" \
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
# a device as position|serial|model|before|after|result|message, then the
# summary, whether it was a check run, and the error.
facts() { # NAME HOST
  python3 - "$work/$1.facts/$2" <<'EOF'
import json, sys
facts = json.load(open(sys.argv[1]))
shown = lambda v: "null" if v is None else str(v)
for d in facts["orvik_update_devices"]:
    print("|".join(shown(d[k]) for k in ("position", "serial", "model", "before", "after", "result", "message")))
summary = facts["orvik_update_summary"]
print("summary:", " ".join(f"{k}={shown(summary[k])}" for k in sorted(summary)))
print("checked:", facts["orvik_update_checked"])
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

# --- The role's variables, written three times: its defaults, the
# declarations Ansible checks them with (meta/main.yml), and the README's
# table name the same ones, and the declared defaults are those of
# defaults/main.yml (one that is a template there it only describes).
python3 - "$source_dir/deploy/ansible/roles/orvik_update" >"$work/variables" 2>&1 <<'EOF' ||
import re, sys, yaml
role = sys.argv[1]
defaults = yaml.safe_load(open(f"{role}/defaults/main.yml"))
declared = yaml.safe_load(open(f"{role}/meta/main.yml"))["argument_specs"]["main"]["options"]
cells = re.findall(r"^\| (`orvik_update_[^|]*)\|", open(f"{role}/README.md").read(), re.M)
table = {name for cell in cells for name in re.findall(r"`(orvik_update_\w+)`", cell)}
problems = []
for names, where in ((set(declared), "meta/main.yml"), (table, "README.md")):
    if names != set(defaults):
        problems.append(f"{where}: {sorted(names ^ set(defaults))} not as in defaults/main.yml")
for name, declaration in declared.items():
    value = defaults.get(name)
    if "default" in declaration and declaration["default"] != value:
        problems.append(f"{name}: default {declaration['default']!r} in meta/main.yml, {value!r} in defaults")
    if "default" not in declaration and not (isinstance(value, str) and "{{" in value):
        problems.append(f"{name}: no default in meta/main.yml")
sys.exit("\n".join(problems) or None)
EOF
  fail "the role's variables: $(cat "$work/variables")"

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
  'checked: False' 'error: ')" "$(facts failing localhost)"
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
  'checked: False' 'error: ')" "$(facts current localhost)"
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
  'checked: False' 'error: ')" "$(facts updatable localhost)"

# --- Check mode: /list /json in place of the update. Changed, since a
# device is ready to update; not failed, since /list's status is 0 (the
# incompatible device fails only a real run); the devices are sent what
# /list sends them, nothing more; the report of an earlier run is replaced
# by what a run would do.
fleet=(--sim-device=A --sim-device=A:0205 --sim-device=A:0100)
row old - - - - - stale 'an earlier run' >"$work/checked.tsv"
play checked "$(sim_program "${fleet[@]}" "--sim-trace=$work/checked.trace")" --check
expect_run checked localhost zero 1 0
expect_lines "checked: facts" "$(printf '%s\n' \
  '1|SIM0001|Orvik2-A|2.04|null|ready_to_update|ready to update' \
  '2|SIM0002|Orvik2-A|2.05|null|up_to_date|up to date' \
  '3|SIM0003|Orvik2-A|1.00|null|not_compatible|Version not compatable' \
  'summary: devices=3 not_compatible=1 notices=[] ready_to_update=1 reason=null status=0 successors=0 up_to_date=1' \
  'checked: True' 'error: ')" "$(facts checked localhost)"
expect_lines "checked: report" "$(
  row localhost 1 SIM0001 Orvik2-A 2.04 - ready_to_update 'ready to update'
  row localhost 2 SIM0002 Orvik2-A 2.05 - up_to_date 'up to date'
  row localhost 3 SIM0003 Orvik2-A 1.00 - not_compatible 'Version not compatable')" \
  "$(cat "$work/checked.tsv")"
"$sim" --sim-virtual-time "${fleet[@]}" "--sim-trace=$work/list.trace" /list >/dev/null 2>&1
[ -s "$work/list.trace" ] || fail "checked: /list left no trace"
expect_lines "checked: what the devices were sent (as by /list)" \
  "$(cut -d' ' -f2- "$work/list.trace")" "$(cut -d' ' -f2- "$work/checked.trace")"
# Nothing to update: not changed.
play checkedcurrent "$(sim_program --sim-device=A:0205 --sim-device=orvik3)" --check
expect_run checkedcurrent localhost zero 0 0
# With the install, the dialog's package too: packages not copied yet say
# that the host would change, and the check goes on to the list (they are
# not examined, nothing is copied).
: >"$work/orvik-update_9.9.9_amd64.deb"
: >"$work/orvik-update-gui_9.9.9_amd64.deb"
vars=$(sim_program --sim-device=A:0205)
vars=${vars%\}}", \"orvik_update_install\": true, \"orvik_update_gui\": true,"
for package in orvik-update orvik-update-gui; do
  name=${package//-/_}
  vars+=" \"${name}_deb\": \"$work/${package}_9.9.9_amd64.deb\", \"${name}_deb_dest\": \"$work/host/$package.deb\","
done
vars="${vars%,}}"
play checkedinstall "$vars" --check
expect_run checkedinstall localhost zero 2 0 # the two copies
expect_lines "checkedinstall: report" "$(row localhost 1 SIM0001 Orvik2-A 2.05 - up_to_date 'up to date')" \
  "$(cat "$work/checkedinstall.tsv")"
grep -q '^changed: \[localhost\]' <(sed -n "/Copy the dialog's Debian package/,/^\$/p" "$work/checkedinstall.out") ||
  fail "checkedinstall: the dialog's package would not be copied"
[ ! -e "$work/host" ] || fail "checkedinstall: a package was copied: $(ls "$work/host")"

# --- Runs that end in one report line: without a summary line (a program
# that is not there, one that stops at once with a message), without a
# device, with a /device that names none, with a log that does not open
# too; some in check mode as well, some with the opt-out
# orvik_update_when_no_device=ok, which lets only a host without a device
# pass. A failed host's failure names what went wrong.
#   name|program (extra vars)|flags|fails or passes|result|message
# flags: check (--check), ok (the opt-out), serial (/device SN-0042),
# log (/log in a folder that is not there).
cases=(
  "missing|{\"orvik_update_program\": [\"$work/no-such-program\"]}||fails|error|no summary line from $work/no-such-program (exit status 2): [Errno 2] No such file or directory: b'$work/no-such-program'"
  "stopped|$(sim_program --sim-fault=bogus)||fails|error|no summary line from $sim (exit status 2): orvik-update-sim: unknown or malformed simulator fault: --sim-fault=bogus"
  "stoppedok|$(sim_program --sim-fault=bogus)|check,ok|fails|error|no summary line from $sim (exit status 2): orvik-update-sim: unknown or malformed simulator fault: --sim-fault=bogus"
  "empty|$(sim_program --sim-none)||fails|no_device|No Orvik2 device connected"
  "emptyok|$(sim_program --sim-none)|ok|passes|no_device|No Orvik2 device connected"
  "emptycheck|$(sim_program --sim-none)|check|fails|no_device|No Orvik2 device connected"
  "emptycheckok|$(sim_program --sim-none)|check,ok|passes|no_device|No Orvik2 device connected"
  "wrongserial|$(sim_program --sim-device=A --sim-device=B)|serial|fails|unknown_serial|No Orvik2 device with serial SN-0042"
  "wrongserialok|$(sim_program --sim-device=A --sim-device=B)|serial,ok|fails|unknown_serial|No Orvik2 device with serial SN-0042"
  "wrongseriallog|$(sim_program --sim-device=A)|serial,log|fails|unknown_serial|Could not open log file $work/no-such-folder/x.log; No such file or directory; No Orvik2 device with serial SN-0042"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name vars flags outcome result message <<<"$entry"
  args=() extra=()
  for flag in ${flags//,/ }; do
    case $flag in
      check) args+=(--check) ;;
      ok) args+=(-e '{"orvik_update_when_no_device": "ok"}') ;;
      log) extra+=(\"/log\" "\"$work/no-such-folder/x.log\"") ;;
      serial) extra+=(\"/device\" \"SN-0042\") ;;
    esac
  done
  [ ${#extra[@]} -eq 0 ] || args+=(-e "{\"orvik_update_extra_args\": [$(IFS=,; echo "${extra[*]}")]}")
  play "$name" "$vars" "${args[@]}"
  if [ "$outcome" = fails ]; then
    expect_run "$name" localhost nonzero 0 1
    [ "$result" = error ] && failure=$message || failure="status 1, $result: $message"
    grep -qF "\"msg\": \"orvik-update on localhost: $failure\"" "$work/$name.out" ||
      fail "$name: the failure does not say: $failure"
  else
    expect_run "$name" localhost zero 0 0
  fi
  expect_lines "$name: report" "$(row localhost - - - - - "$result" "$message")" "$(cat "$work/$name.tsv")"
  [ "$result" != error ] || expect_eq "$name: facts" "error: $message" "$(facts "$name" localhost | tail -1)"
done

# --- The role's variables are checked before anything runs: a choice it
# does not know fails the host, and the program is never started.
play badchoice "$(sim_program --sim-device=A "--sim-trace=$work/badchoice.trace")" \
  -e '{"orvik_update_when_no_device": "maybe"}'
expect_run badchoice localhost nonzero 0 1
grep -qF 'value of orvik_update_when_no_device must be one of: ok, fail, got: maybe' "$work/badchoice.out" ||
  fail "badchoice: no word of the value that is not a choice"
[ ! -e "$work/badchoice.trace" ] || fail "badchoice: the program ran"

# --- A host whose device lock cannot be had: its device is left alone, and
# the report says why, in the host's line and in the device's.
reason='cannot lock /dev/hidraw0: No locks available'
play lockless "$(sim_program --sim-device=A "--sim-lock-unavailable=$reason")"
expect_run lockless localhost nonzero 0 1
grep -qF "\"msg\": \"orvik-update on localhost: status 1, lock_unavailable: Orvik2 device lock not available: $reason\"" \
  "$work/lockless.out" || fail "lockless: the failure does not say why"
expect_lines "lockless: report" "$(
  row localhost - - - - - lock_unavailable "Orvik2 device lock not available: $reason"
  row localhost 1 SIM0001 - 2.04 - busy "Orvik2 device lock not available: $reason")" \
  "$(cat "$work/lockless.tsv")"
# In check mode too, and whatever orvik_update_when_no_device says: /list
# could not ask the device.
play locklesscheck "$(sim_program --sim-device=A "--sim-lock-unavailable=$reason")" --check \
  -e '{"orvik_update_when_no_device": "ok"}'
expect_run locklesscheck localhost nonzero 0 1
expect_lines "locklesscheck: report" "$(
  row localhost - - - - - lock_unavailable "Orvik2 device lock not available: $reason"
  row localhost 1 SIM0001 - 2.04 - busy "Orvik2 device lock not available: $reason")" \
  "$(cat "$work/locklesscheck.tsv")"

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
