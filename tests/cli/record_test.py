#!/usr/bin/env python3
"""/record FILE against the simulator, as a process: one row per run, each
recording checked line by line against the published schema and against
what the simulator's trace saw (every exchange, its bytes and times, per
device and in order), the verdicts and the status; the same run without
/record must show, trace and return exactly the same and write no file.
Then runs killed at fixed points of a recording in real time: what they
leave is whole lines.

record_test.py SIMULATOR SCHEMA CHECKER FIRMWARE_DIR
"""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from sim_trace_lines import read_trace  # noqa: E402

SIM, SCHEMA, CHECKER, FIRMWARE = (os.path.abspath(arg) for arg in sys.argv[1:5])
WORK = tempfile.mkdtemp(prefix="orvik-record-")
failures = []


def expect(what, expected, actual):
    if expected != actual:
        failures.append(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def digest(name):
    with open(os.path.join(FIRMWARE, name), "rb") as image:
        return "sha256:" + hashlib.sha256(image.read()).hexdigest()


IMAGES = {"Orvik2-A": digest("orvik2-a.bin"), "Orvik2-B": digest("orvik2-b.bin")}


def check_file(what, path, cut=False):
    done = subprocess.run([sys.executable, CHECKER, SCHEMA, path] + (["--cut"] if cut else []),
                          capture_output=True, text=True, timeout=60, check=False)
    expect(f"{what}: the schema checker", "", done.stdout)
    with open(path, encoding="ascii") as file:
        return [json.loads(line) for line in file if line.endswith("\n")]


def run(sim_args, args, trace):
    return subprocess.run([SIM, "--sim-virtual-time", f"--sim-trace={trace}"] + sim_args + args,
                          capture_output=True, text=True, timeout=60, check=False, cwd=WORK)


def trace_exchanges(trace):
    """Each device's exchanges as the trace saw them: (t, sent, t_received, received)."""
    by_device = {}
    pending = {}
    for ms, kind, report, number in read_trace(trace):
        device = f"device sim-device-{(number or 1) - 1}"
        if kind == "SET":
            pending[device] = (ms, report)
        else:
            sent_at, sent = pending.pop(device)
            by_device.setdefault(device, []).append((sent_at, sent, ms, report))
    return by_device


# (scenario, simulator options, arguments, status, verdicts as (device, result, message))
A0, B1 = "device sim-device-0", "device sim-device-1"
ROWS = [
    ("one Orvik2-A updated", ["--sim-device=A:0204"], ["/s"], 0,
     [(A0, "updated", "FW update successful")]),
    ("a block refused", ["--sim-device=A:0204", "--sim-fault=refuse=30:85"], ["/s", "/json"], 1,
     [(A0, "block_failed", "Orvik2 download failure: -123")]),
    ("two devices at once", ["--sim-device=A:0204", "--sim-device=B:0203"], ["/s", "/all"], 0,
     [(A0, "updated", "FW update successful"), (B1, "updated", "FW update successful")]),
    ("the list of two", ["--sim-device=A:0204", "--sim-device=B:0205"], ["/list"], 0,
     [(A0, "ready_to_update", "ready to update"), (B1, "up_to_date", "up to date")]),
    ("not back after its reset", ["--sim-device=B:0203", "--sim-fault=no-return"], ["/s"], 1,
     [(A0, "not_back", "Device re-enumeration failure after download")]),
    ("no device", ["--sim-none"], ["/s"], 1, [(None, "not_found", "No Orvik2 device connected")]),
]

for number, (scenario, sim_args, args, status, verdicts) in enumerate(ROWS):
    record = os.path.join(WORK, f"run{number}.jsonl")
    plain = run(sim_args, args, os.path.join(WORK, f"plain{number}.trace"))
    arguments = args + ["/record", record]
    done = run(sim_args, arguments, os.path.join(WORK, f"run{number}.trace"))
    expect(f"{scenario}: status", status, done.returncode)
    # Nothing the user or the device sees changes with /record.
    expect(f"{scenario}: stdout as without /record", plain.stdout, done.stdout)
    expect(f"{scenario}: stderr as without /record", plain.stderr, done.stderr)
    expect(f"{scenario}: status as without /record", plain.returncode, done.returncode)
    with open(os.path.join(WORK, f"plain{number}.trace"), encoding="ascii") as a, \
            open(os.path.join(WORK, f"run{number}.trace"), encoding="ascii") as b:
        expect(f"{scenario}: feature calls as without /record", a.read(), b.read())

    lines = check_file(scenario, record)
    start = lines[0]
    expect(f"{scenario}: start", ("linux", "sim", arguments, IMAGES, 1),
           (start["system"], start["hid"], start["arguments"], start["images"], start["format"]))
    expect(f"{scenario}: end", {"type": "end", "status": status},
           {k: v for k, v in lines[-1].items() if k != "t"})
    expect(f"{scenario}: verdicts", verdicts,
           [(line["device"], line["result"], line["message"]) for line in lines
            if line["type"] == "verdict"])
    walks = [line for line in lines if line["type"] == "walk"]
    expect(f"{scenario}: walks numbered", list(range(1, len(walks) + 1)),
           [walk["walk"] for walk in walks])

    # Every exchange, per device, as the simulator saw it, numbered from 1.
    recorded = {}
    for line in lines:
        if line["type"] == "exchange":
            recorded.setdefault(line["device"], []).append(
                (line["exchange"], line["t"], line["sent"], line["t_received"], line["received"]))
    traced = trace_exchanges(os.path.join(WORK, f"run{number}.trace"))
    expect(f"{scenario}: exchanges per device",
           {device: [(k + 1,) + call for k, call in enumerate(calls)]
            for device, calls in traced.items()}, recorded)

    # The searches after a reset are made by the connection that reset the
    # device, and see it as it came back.
    for device in recorded:
        resets = [line for line in lines
                  if line["type"] == "exchange" and line["device"] == device
                  and line["command"] == "RESET"]
        if not resets:
            continue
        after = [walk for walk in walks if walk["t"] >= resets[0]["t_received"]
                 and walk["purpose"] == "search" and walk["by"] == device]
        expect(f"{scenario}: searches after {device}'s reset", True, len(after) > 0)
        found = [walk for walk in after if walk["selected"] is not None]
        if status == 0:
            expect(f"{scenario}: {device} back at 2.05", [0x0205],
                   [i["version"] for i in found[-1]["interfaces"] if i["device"] == device])

# /s: the listing first, then the first search, by no device yet; the
# searches of /all and /list are each bound to their device.
first = check_file("the first run", os.path.join(WORK, "run0.jsonl"))
expect("/s: the first walks", [("listing", None), ("search", None)],
       [(line["purpose"], line["by"]) for line in first if line["type"] == "walk"][:2])
fleet = check_file("/all", os.path.join(WORK, "run2.jsonl"))
expect("/all: every search by its device", set(),
       {line["walk"] for line in fleet if line["type"] == "walk"
        and line["purpose"] == "search" and line["by"] not in (A0, B1)})

# A missing name, and a file that cannot be had: said on stderr, the run
# goes on as without /record (under /json, among the summary's notices).
for scenario, args, notice in [
        ("no name", ["/s", "/record"], "No record file name specified\n"),
        ("an option after it", ["/s", "/record", "--all"], "No record file name specified\n"),
        ("a missing folder", ["/s", "/record", "none/x.jsonl"],
         "Could not open record file none/x.jsonl\nNo such file or directory\n")]:
    plain = run([], [arg for arg in args if arg not in ("/record", "none/x.jsonl")],
                os.path.join(WORK, "notice-plain.trace"))
    done = run([], args, os.path.join(WORK, "notice.trace"))
    expect(f"{scenario}: stdout", plain.stdout, done.stdout)
    expect(f"{scenario}: stderr", notice, done.stderr)
    expect(f"{scenario}: status", plain.returncode, done.returncode)
done = run([], ["/s", "/json", "/record"], os.path.join(WORK, "notice.trace"))
expect("no name under /json: the summary's notices", ["No record file name specified"],
       json.loads(done.stdout.splitlines()[-1])["notices"])

# Killed in real time once the file holds a given line: every line left is
# whole and parses; there is no end line.
KILL_POINTS = [("the IDENTIFY", "IDENTIFY", 1), ("the 40th exchange, a block", "DATA", 40),
               ("the RESET", "RESET", None)]
for scenario, command, exchange in KILL_POINTS:
    record = os.path.join(WORK, f"killed-{command}.jsonl")
    child = subprocess.Popen([SIM, "--sim-device=A:0204", "/s", "/record", record],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=WORK)
    deadline = time.monotonic() + 60
    seen = False
    while not seen and time.monotonic() < deadline and child.poll() is None:
        if os.path.exists(record):
            with open(record, encoding="ascii") as file:
                for line in file:
                    if line.endswith("\n") and '"type": "exchange"' in line:
                        value = json.loads(line)
                        seen = seen or (value["command"] == command and
                                        (exchange is None or value["exchange"] == exchange))
        if not seen:
            time.sleep(0.002)
    child.send_signal(signal.SIGKILL)
    child.wait(timeout=60)
    expect(f"killed after {scenario}: seen before the kill", True, seen)
    lines = check_file(f"killed after {scenario}", record, cut=True)
    expect(f"killed after {scenario}: no end line", False,
           any(line["type"] == "end" for line in lines))

shutil.rmtree(WORK)
for failure in failures:
    print("FAIL:", failure)
print(f"{len(ROWS)} recordings, {len(KILL_POINTS)} killed runs, {len(failures)} failures")
sys.exit(1 if failures else 0)
