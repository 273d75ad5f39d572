#!/usr/bin/env bash
# The systemd units of deploy/systemd: systemd-analyze verify, where this
# machine has it, on a root folder that holds them, the system's own units
# and a stand-in for the installed program; otherwise a parse of their
# sections and keys. Either way the service runs the command line that
# docs/DEPLOYMENT.md gives, its ExecCondition run with the simulator as the
# program lets it run where a device is attached and skips it where none
# is, and the document shows both files as they are.
#   systemd_units_test.sh SIMULATOR
set -uo pipefail
sim=$1
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
units=$source_dir/deploy/systemd
doc=$source_dir/docs/DEPLOYMENT.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$source_dir/tests/packaging/checks.sh"

system_units=/usr/lib/systemd/system
if command -v systemd-analyze >/dev/null && [ -e "$system_units/timers.target" ]; then
  root=$work/root
  mkdir -p "$root/etc/systemd/system" "$root/usr/bin" "$root/usr/lib/systemd"
  cp "$units/orvik-update.service" "$units/orvik-update.timer" "$root/etc/systemd/system/"
  cp -a "$system_units" "$root/usr/lib/systemd/"
  mkdir -p "$root/bin"
  printf '#!/bin/sh\n' >"$root/usr/bin/orvik-update"
  cp "$root/usr/bin/orvik-update" "$root/bin/sh"
  chmod +x "$root/usr/bin/orvik-update" "$root/bin/sh"
  # Silent when all is well: a warning (an unknown key, a bad value) fails.
  verify_status=0
  systemd-analyze verify --man=no --root="$root" orvik-update.timer orvik-update.service \
    >"$work/verify" 2>&1 || verify_status=$?
  expect_eq "status of systemd-analyze verify" 0 "$verify_status"
  [ -s "$work/verify" ] && fail "systemd-analyze verify: $(cat "$work/verify")"
  echo "  verified with $(systemd-analyze --version | head -1)"
else
  echo "  systemd-analyze not here: the units' sections and keys parsed instead"
  python3 - "$units" >"$work/parse" 2>&1 <<'EOF' || fail "parse: $(cat "$work/parse")"
import re, sys
known = {
    "orvik-update.service": {
        "Unit": {"Description", "Documentation"},
        "Service": {"Type", "ExecCondition", "ExecStart", "StandardOutput", "StandardError",
                    "LogsDirectory", "NoNewPrivileges", "ProtectSystem", "ReadWritePaths",
                    "ProtectHome", "PrivateTmp", "DevicePolicy", "DeviceAllow",
                    "CapabilityBoundingSet", "ProtectKernelTunables", "ProtectKernelModules",
                    "ProtectKernelLogs", "ProtectControlGroups", "ProtectClock",
                    "ProtectHostname", "ProtectProc", "PrivateNetwork", "IPAddressDeny",
                    "RestrictAddressFamilies", "RestrictNamespaces", "RestrictRealtime",
                    "RestrictSUIDSGID", "MemoryDenyWriteExecute", "LockPersonality",
                    "SystemCallArchitectures", "SystemCallFilter"},
    },
    "orvik-update.timer": {
        "Unit": {"Description", "Documentation"},
        "Timer": {"OnCalendar", "RandomizedDelaySec", "Persistent"},
        "Install": {"WantedBy"},
    },
}
for name, sections in known.items():
    section, seen = None, set()
    for number, line in enumerate(open(f"{sys.argv[1]}/{name}"), 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        m = re.fullmatch(r"\[(\w+)\]", line)
        if m:
            section = m.group(1)
            if section not in sections or section in seen:
                sys.exit(f"{name}:{number}: section [{section}] unexpected")
            seen.add(section)
            continue
        m = re.fullmatch(r"(\w+)=(\S.*)?", line)
        if not m or section is None or m.group(1) not in sections[section]:
            sys.exit(f"{name}:{number}: not a known key of [{section}]: {line}")
    if seen != set(sections):
        sys.exit(f"{name}: sections {sorted(seen)}")
EOF
fi

# The service's command line: /s /all with a log, as the document says.
expect_eq "ExecStart of the service" \
  "/usr/bin/orvik-update /s /all /log /var/log/orvik-update/orvik-update.log" \
  "$(sed -n 's/^ExecStart=//p' "$units/orvik-update.service")"
expect_eq "the timer's schedule" daily "$(sed -n 's/^OnCalendar=//p' "$units/orvik-update.timer")"

# The service's condition, its shell command run with the simulator as the
# program (a stand-in at the program's place that runs it with the given
# devices): systemd runs the service when the condition's status is 0, skips
# it for 1 to 254 and fails it for 255 or a signal. Skipped only without a
# device; a lock that cannot be had, a program that stops without a summary
# or a serial that holds the summary's text let the run go on.
condition=$(sed -n 's/^ExecCondition=//p' "$units/orvik-update.service")
program=/usr/bin/orvik-update
script=${condition#"/bin/sh -c '"}
script=${script%"'"}
[ "/bin/sh -c '$script'" = "$condition" ] || fail "ExecCondition is not /bin/sh -c '...': $condition"
case $script in *"$program "*) ;; *) fail "ExecCondition does not run $program: $condition" ;; esac
verdict() { # SIMULATOR-OPTIONS...
  local status=0
  printf '#!/bin/sh\nexec %q --sim-virtual-time %s "$@"\n' "$sim" "$(printf '%q ' "$@")" >"$work/orvik-update"
  chmod +x "$work/orvik-update"
  sh -c "${script//"$program"/$work/orvik-update}" >"$work/condition" 2>&1 || status=$?
  # The shell shows a signal as 128 + its number; the program's own
  # statuses are below that.
  if [ "$status" -eq 0 ]; then
    echo runs
  elif [ "$status" -lt 128 ]; then
    echo skipped
  else
    echo "fails (status $status)"
  fi
}
# OPTIONS (;-separated)|VERDICT
for entry in "--sim-device=A|runs" "--sim-device=A:0205|runs" "--sim-device=A:0100|runs" \
  "--sim-device=orvik3|runs" "--sim-device=B:0203;--sim-device=A|runs" "--sim-none|skipped" \
  "--sim-device=A;--sim-lock-unavailable=cannot lock|runs" "--sim-fault=bogus|runs" \
  "--sim-device=A:0205:serial={'schema': 2, 'summary': {}, 'status': 1, 'reason': 'no_device'|runs"; do
  IFS=';' read -ra options <<<"${entry%|*}"
  expect_eq "the service with ${entry%|*}" "${entry##*|}" "$(verdict "${options[@]}")"
done
# That serial did reach the list, as a device line (the stand-in is still
# the last case's).
"$work/orvik-update" /list /json >"$work/list" 2>&1
grep -qF "\"serial\": \"{'schema': 2, 'summary': {}, 'status': 1, 'reason': 'no_device'\", " "$work/list" ||
  fail "the serial's case: $(cat "$work/list")"

# The document shows each file whole, in the fenced block after its name.
for unit in orvik-update.service orvik-update.timer; do
  shown=$(awk -v name="\`deploy/systemd/$unit\`" '
    index($0, name) == 1 { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$doc")
  expect_lines "$unit as docs/DEPLOYMENT.md shows it" "$(cat "$units/$unit")" "$shown"
done

finish "the systemd units"
