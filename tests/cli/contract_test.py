#!/usr/bin/env python3
"""What scripts read from orvik-update-sim, run as a process on its simulated
bus with virtual time: stdout, stderr and the exit status of a table of
command lines. Under /json each stdout line is parsed as JSON and checked
against docs/orvik-update.schema.json; without a new option the documented
texts stay as they are and stderr stays empty.

contract_test.py SIMULATOR SCHEMA
"""
import fcntl
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

SIM, SCHEMA_PATH = os.path.abspath(sys.argv[1]), sys.argv[2]
with open(SCHEMA_PATH, encoding="utf-8") as schema_file:
    VALIDATOR = jsonschema.Draft202012Validator(json.load(schema_file))
WORK = tempfile.mkdtemp(prefix="orvik-contract-")
failures = []

UPDATED = ("Downloading via command line\n"
           "Download starting .........Device resetting... \n"
           "Do NOT disconnect device until download complete!\n"
           "FW update successful\n")


def run(args):
    """Runs the simulator: (status, stdout, stderr lines, JSON objects)."""
    done = subprocess.run([SIM, "--sim-virtual-time"] + args, capture_output=True, cwd=WORK,
                          timeout=60, check=False)
    out = done.stdout.decode("utf-8", "surrogateescape")
    err = done.stderr.decode("utf-8", "surrogateescape").splitlines()
    objects = None
    if any(a.lower() in ("/json", "--json") for a in args):
        objects = []
        lines = out.split("\n")
        if lines[-1] != "":
            failures.append(f"{args}: stdout does not end with a line end: {out!r}")
        for line in lines[:-1]:
            try:
                value = json.loads(line)
            except ValueError:
                failures.append(f"{args}: a stdout line that is no JSON: {line!r}")
                continue
            for error in VALIDATOR.iter_errors(value):
                failures.append(f"{args}: {error.message}: {line!r}")
            objects.append(value)
        if not objects or "summary" not in objects[-1]:
            failures.append(f"{args}: no summary last: {out!r}")
    return done.returncode, out, err, objects


def expect(what, expected, actual):
    if expected != actual:
        failures.append(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def verbose_lines(lines, wanted):
    """Every line is "<ms> ms  text"; each wanted text begins one of them."""
    texts = []
    for line in lines:
        ms, sep, text = line.partition(" ms  ")
        if not sep or not ms.isdigit():
            failures.append(f"not a /verbose line: {line!r}")
        texts.append(text)
    for want in wanted:
        if not any(t.startswith(want) for t in texts):
            failures.append(f"no /verbose line begins with {want!r}: {texts!r}")


def devices(objects):
    return [o for o in objects if "serial" in o]


def summary(objects):
    return objects[-1] if objects else {}


# (scenario, arguments, status, stdout or None, stderr lines, a check of
#  them or None, a check of the JSON objects or None)
LATEST = "Downloading via command line\nOrvik2 at latest version\n"
NOT_OPENED = ["Could not open log file /nonexistent/x.log", "No such file or directory"]
ROWS = [
    # Nothing new given: the documented texts, and nothing on stderr.
    ("plain /s, one device", ["/s"], 0, UPDATED, [], None),
    ("plain /s, no device", ["--sim-none", "/s"], 1,
     "Downloading via command line\nNo Orvik2 device connected\n", [], None),
    ("/s with a log that does not open", ["/s", "/log", "/nonexistent/x.log"], 0,
     "Could not open log file /nonexistent/x.log\n" + UPDATED, ["No such file or directory"], None),

    # 1. Schema 2: positions, and a reason in every summary.
    ("/s /all /json, three devices",
     ["--sim-device=A", "--sim-fault=refuse=30:85", "--sim-device=A:0205", "--sim-device=B:0203",
      "/s", "/all", "/json"], 1, None, [],
     lambda o: (expect("positions", [1, 2, 3], [d["position"] for d in devices(o)]),
                expect("results", ["block_failed", "up_to_date", "updated"],
                       [d["result"] for d in devices(o)]),
                expect("reason", None, summary(o)["reason"]),
                expect("notices", [], summary(o)["notices"]))),
    ("an unknown serial among two other devices",
     ["--sim-device=A", "--sim-device=B", "/s", "/all", "/json", "/device", "SN-0042"], 1, None,
     ["No Orvik2 device with serial SN-0042"],
     lambda o: (expect("device lines", [], devices(o)),
                expect("reason", "unknown_serial", summary(o)["reason"]),
                expect("notices", ["No Orvik2 device with serial SN-0042"],
                       summary(o)["notices"]))),
    ("/s /all /json without a device", ["--sim-none", "/s", "/all", "/json"], 1, None,
     ["No Orvik2 device connected"],
     lambda o: expect("reason", "no_device", summary(o)["reason"])),
    ("/list /json without a device", ["--sim-none", "/list", "/json"], 1, None,
     ["No Orvik2 device connected"],
     lambda o: expect("reason", "no_device", summary(o)["reason"])),
    ("/list /json", ["--sim-device=A:0205", "--sim-device=B:0203", "/list", "/json"], 0, None, [],
     lambda o: (expect("positions", [1, 2], [d["position"] for d in devices(o)]),
                expect("reason", None, summary(o)["reason"]))),

    # A lock that cannot be had: the device is left alone, in the lock's words.
    ("/s, a lock that cannot be had", ["--sim-lock-unavailable=no lock here", "/s"], 1,
     "Downloading via command line\nOrvik2 device lock not available: no lock here\n", [], None),
    ("/s /all /json, a lock that cannot be had",
     ["--sim-device=A", "--sim-device=B:0203", "--sim-lock-unavailable=no lock here", "/s",
      "/all", "/json"], 1, None, [],
     lambda o: (expect("results", ["busy", "busy"], [d["result"] for d in devices(o)]),
                expect("messages", ["Orvik2 device lock not available: no lock here"] * 2,
                       [d["message"] for d in devices(o)]),
                expect("reason", "lock_unavailable", summary(o)["reason"]))),
    ("/list /json, a lock that cannot be had",
     ["--sim-lock-unavailable=no lock here", "/list", "/json"], 1, None, [],
     lambda o: (expect("device", {"schema": 2, "position": 1, "serial": "SIM0001",
                                  "model": None, "version_before": "2.04",
                                  "version_after": None, "result": "busy",
                                  "message": "Orvik2 device lock not available: no lock here"},
                       o[0]),
                expect("reason", "lock_unavailable", summary(o)["reason"]))),

    # 2. Under /json stdout holds JSON lines alone; /s /json on one device.
    ("a log that does not open, with /all /json",
     ["/s", "/all", "/json", "/log", "/nonexistent/x.log"], 0, None, NOT_OPENED,
     lambda o: expect("notices", NOT_OPENED, summary(o)["notices"])),
    ("/log without a name, with /all /json", ["/s", "/all", "/json", "/log"], 0, None,
     ["No log file name specified"],
     lambda o: expect("notices", ["No log file name specified"], summary(o)["notices"])),
    ("/device without a serial, with /list /json", ["/list", "/json", "/device"], 0, None,
     ["No device serial specified"],
     lambda o: expect("notices", ["No device serial specified"], summary(o)["notices"])),
    ("/s /json on one device", ["--sim-device=B:0203", "/s", "/json"], 0, None, [],
     lambda o: (expect("lines", 2, len(o)),
                expect("device", {"schema": 2, "position": 1, "serial": "SIM0001",
                                  "model": "Orvik2-B", "version_before": "2.03",
                                  "version_after": "2.05", "result": "updated",
                                  "message": "FW update successful"}, o[0]),
                expect("summary", {"devices": 1, "updated": 1, "up_to_date": 0,
                                   "not_compatible": 0, "successors": 0, "failed": 0},
                       summary(o)["summary"]))),
    ("/s /json, a successor", ["--sim-device=orvik3", "/s", "/json"], 1, None, [],
     lambda o: (expect("result", "successor", o[0]["result"]),
                expect("status", 1, summary(o)["status"]))),
    ("/s /json without a device", ["--sim-none", "/s", "/json"], 1, None,
     ["No Orvik2 device connected"],
     lambda o: (expect("lines", 1, len(o)),
                expect("reason", "no_device", summary(o)["reason"]))),

    # 3. One shown form of a serial.
    ("a tab and a line feed in serials",
     ["--sim-device=A:serial=a\tb", "--sim-device=A:serial=a\nb", "/list"], 0,
     "1  Orvik2-A  2.04  a\\x09b  ready to update\n"
     "2  Orvik2-A  2.04  a\\x0Ab  ready to update\n", [], None),
    ("the same in JSON", ["--sim-device=A:serial=a\tb", "--sim-device=A:serial=a\nb", "/list",
                          "/json"], 0, None, [],
     lambda o: expect("serials", ["a\\x09b", "a\\x0Ab"], [d["serial"] for d in devices(o)])),
    ("/device takes the shown form",
     ["--sim-device=A:serial=a\tb", "--sim-device=A:serial=a\nb", "/s", "/json", "/device",
      "a\\x0Ab"], 0, None, [],
     lambda o: expect("device", (2, "a\\x0Ab", "updated"),
                      (o[0]["position"], o[0]["serial"], o[0]["result"]))),
    ("a serial that would fool a grep",
     ["--sim-device=A:serial=X] FW update successful", "--sim-fault=refuse=30:85", "/s", "/all"],
     1, "Downloading via command line\n"
        "[X\\x5D FW update successful] Download starting\n"
        "[X\\x5D FW update successful] Orvik2 download failure: -123\n", [], None),
    ("bidi and line separators",
     ["--sim-device=A:serial=\u202eAB\u2028", "/list"], 0,
     "1  Orvik2-A  2.04  \\u202EAB\\u2028  ready to update\n", [], None),

    # 4. A name picks one device, or the run refuses.
    ("#2 is the second place, whatever serials say",
     ["--sim-device=A:serial=#2", "--sim-device=A:serial=", "/s", "/json", "/device", "#2"], 0,
     None, [], lambda o: expect("device", (2, "#2"), (o[0]["position"], o[0]["serial"]))),
    ("a serial #2 by its shown form",
     ["--sim-device=A:serial=#2", "--sim-device=A:serial=", "/s", "/json", "/device", "\\#2"], 0,
     None, [], lambda o: expect("device", (1, "\\#2"), (o[0]["position"], o[0]["serial"]))),
    ("/all with #2 takes only place 2",
     ["--sim-device=A:serial=#2", "--sim-device=A:serial=", "/s", "/all", "/json", "/device",
      "#2"], 0, None, [], lambda o: expect("positions", [2], [d["position"] for d in devices(o)])),
    ("a serial two devices share, with /s",
     ["--sim-device=A:serial=DUP", "--sim-device=B:serial=DUP", "/s", "/device", "DUP"], 1,
     "Downloading via command line\nMore than one Orvik2 device with serial DUP\n",
     ["name one by its place (#N, see /list), or use /all"], None),
    ("the same under /json",
     ["--sim-device=A:serial=DUP", "--sim-device=B:serial=DUP", "/s", "/json", "/device", "DUP"],
     1, None, ["More than one Orvik2 device with serial DUP",
               "name one by its place (#N, see /list), or use /all"],
     lambda o: (expect("device lines", [], devices(o)),
                expect("reason", "ambiguous_serial", summary(o)["reason"]))),
    ("a shared serial with /all updates each",
     ["--sim-device=A:serial=DUP", "--sim-device=B", "--sim-device=B:0203:serial=DUP", "/s",
      "/all", "/json", "/device", "DUP"], 0, None, [],
     lambda o: expect("devices", [(1, "DUP", "updated"), (3, "DUP", "updated")],
                      [(d["position"], d["serial"], d["result"]) for d in devices(o)])),
    ("plain /s with several devices",
     ["--sim-device=A", "--sim-device=B:0205", "/s"], 0, UPDATED,
     ["several Orvik2 devices attached; updating #1 (SIM0001); choose one with /device, "
      "or all with /all"], None),

    # 5. Errors say why.
    ("a log in a folder that is a file", ["--sim-device=A:0205", "/s", "/log", "/etc/hostname/x"],
     0, "Could not open log file /etc/hostname/x\nDownloading via command line\n"
        "Orvik2 at latest version\n", ["Not a directory"], None),
    ("a log name too long", ["--sim-device=A:0205", "/s", "/log", "n" * 250], 0,
     "Could not open log file " + "n" * 250 + "\nDownloading via command line\n"
     "Orvik2 at latest version\n", ["name longer than 249 characters"], None),

    # 6. GNU-style aliases.
    ("--list", ["--sim-device=A:0205", "--list"], 0, "1  Orvik2-A  2.05  SIM0001  up to date\n",
     [], None),
    ("--all --json --device", ["--sim-device=A:0205", "--sim-device=B:0205", "/s", "--ALL",
                               "--json", "--device", "SIM0002"], 0, None, [],
     lambda o: expect("positions", [2], [d["position"] for d in devices(o)])),

    # 7. A mistyped option is named; nothing else is.
    ("a mistyped /device", ["/s", "/devcie", "SIM0002"], 0, UPDATED,
     ["ignored argument: /devcie (did you mean /device?)"], None),
    ("mistyped aliases and a dash for a slash",
     ["--sim-device=A:0205", "/s", "--josn", "-s", "/verbos", "/LSIT"], 0, LATEST,
     ["ignored argument: --josn (did you mean --json?)",
      "ignored argument: -s (did you mean /s?)",
      "ignored argument: /verbos (did you mean /verbose?)",
      "ignored argument: /LSIT (did you mean /list?)"], None),
    ("the spellings of /s and /log, and what is far from any option",
     ["/silent", "/s2", "/S", "/logfile", "x.log", "/devicexyz", "/", "-", "--", "extra",
      "/nonexistent/path"], 0, UPDATED, [], None),
    ("a mistyped option under /json is a notice",
     ["--sim-device=A:0205", "/s", "/json", "/al"], 0, None,
     ["ignored argument: /al (did you mean /all?)"],
     lambda o: expect("notices", ["ignored argument: /al (did you mean /all?)"],
                      summary(o)["notices"])),
    ("/? wins, and says nothing of the rest", ["/?", "/devcie"], 0, None, [], None),
    # 8. /verbose: timed lines on stderr, every other text as without it.
    ("/verbose on an update", ["/s", "/verbose"], 0, UPDATED,
     lambda e: verbose_lines(e, ["interface 0: vendor 0x3F1A, product 0x1001, version 0x0204: "
                                 "selected", "device lock ", "verdict: IDENTIFY answered as an "
                                 "Orvik2 (Orvik2-A", "transfer open: an image of ",
                                 "transfer: 187 blocks sent", "handles closed; a pause of 2000 ms",
                                 "the device is back, at firmware 0x0205, after 1 of 50",
                                 "verdict: back at 0x0205"]), None),
    ("/verbose under /json is not among the notices",
     ["--sim-none", "--verbose", "/s", "/json"], 1, None,
     lambda e: (verbose_lines([l for l in e if l != "No Orvik2 device connected"],
                              ["search: 0 interfaces looked at"]),
                expect("messages", ["No Orvik2 device connected"],
                       [l for l in e if " ms  " not in l])),
     lambda o: expect("notices", ["No Orvik2 device connected"], summary(o)["notices"])),
    ("/verbose of /all names each line's device",
     ["--sim-device=A:0205", "--sim-device=B:0100", "/s", "/all", "/verbose"], 1, None,
     lambda e: verbose_lines(e, ["[SIM0001] verdict: IDENTIFY answered as an Orvik2 (Orvik2-A, "
                                 "from its product ID) at firmware 0x0205, the built-in",
                                 "[SIM0002] verdict: IDENTIFY answered as an Orvik2 (Orvik2-B, "
                                 "from its product ID) at firmware 0x0100, outside"]), None),
    ("an option taken by its prefix, said under /verbose",
     ["--sim-device=A:0205", "/status", "/logfile", "x.log", "/verbose"], 0, LATEST,
     lambda e: expect("prefix lines", ["option /status taken as /s", "option /logfile taken as /log"],
                      [line.split("  ", 1)[1] for line in e if " taken as " in line]), None),
]

for scenario, args, status, stdout, stderr, check in ROWS:
    before = len(failures)
    got_status, got_out, got_err, objects = run(args)
    expect(f"{scenario}: status", status, got_status)
    if stdout is not None:
        expect(f"{scenario}: stdout", stdout, got_out)
    if callable(stderr):
        stderr(got_err)
    elif stderr is not None:
        expect(f"{scenario}: stderr", stderr, got_err)
    if check is not None and objects:
        check(objects)
    for i in range(before, len(failures)):
        failures[i] = f"[{scenario}] {failures[i]}"

# A log another process holds: the message, then why.
held = os.path.join(WORK, "held.log")
with open(held, "a", encoding="ascii") as holder:
    fcntl.flock(holder, fcntl.LOCK_EX)
    got_status, got_out, got_err, _ = run(["--sim-device=A:0205", "/s", "/log", held])
expect("held: stdout", f"Could not open log file {held}\nDownloading via command line\n"
       "Orvik2 at latest version\n", got_out)
expect("held: stderr", ["held by another process"], got_err)

for failure in failures:
    print("FAIL:", failure)
print(f"{len(ROWS) + 1} command lines, {len(failures)} failures")
sys.exit(1 if failures else 0)
