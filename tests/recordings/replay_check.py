#!/usr/bin/env python3
"""Replays recordings against orvik-update-sim as a process.

replay_check.py SIMULATOR RECORDING
    Replays the recording with its own command line (its /log and /record
    names replaced by files of the check's own) and holds what the program
    did to what the recording says: the exit status to its end, the console's
    lines to its verdicts, the trace of every feature call to its exchanges,
    device by device, the replay's own recording to it where the simulator
    made it, and the log to NAME.log beside it when there is one.

replay_check.py SIMULATOR --divergences FOLDER
    Replays the folder's recordings made to disagree with the program, as a
    different program, an edited file and another command line would, and
    holds each to its one line on stderr and status 3.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from sim_trace_lines import read_trace  # noqa: E402

DIVERGED = 3
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def read_recording(path):
    """The lines of the file's first recording, as objects."""
    lines = []
    with open(path, encoding="utf-8") as recording:
        for text in recording:
            line = json.loads(text)
            if line["type"] == "start" and lines:
                break
            lines.append(line)
    return lines


def devices_in_order(lines):
    """The recorded devices in the order they first appear, as the
    simulator attaches (and its trace numbers) them."""
    devices = []
    for line in lines:
        for interface in line.get("interfaces", []) if line["type"] == "walk" else []:
            if interface["device"] not in devices:
                devices.append(interface["device"])
    return devices


def first_serials(lines):
    """Each device's serial, in its shown form, as it first appeared."""
    serials = {}
    for line in lines:
        for interface in line.get("interfaces", []) if line["type"] == "walk" else []:
            serials.setdefault(interface["device"], interface["serial"])
    return serials


def named_file(argument):
    """"log" or "record" when the program takes the next argument as that
    file's name, as it reads its options: /log by its first letters, /record
    and its alias whole; on Linux an argument with a further '/' is a path."""
    low = argument.lower()
    if low.startswith("/") and "/" in low[1:]:
        return None
    if low.startswith("/log"):
        return "log"
    return "record" if low in ("/record", "--record") else None


def is_name(argument, kind):
    """Whether the argument after /log or /record is taken as its name: not
    an option (for /record not an alias either), or a path."""
    option = argument.startswith("/") or (kind == "record" and argument.startswith("--"))
    return not option or "/" in argument[1:]


def own_arguments(arguments, work):
    """The command line with every name after /log and /record replaced by
    a file in work, so that a recording from the field never has the check
    write where its machine did; and the last name of each kind."""
    own = list(arguments)
    files = {"log": None, "record": None}
    for i, argument in enumerate(own[:-1]):
        kind = named_file(argument)
        if kind and is_name(own[i + 1], kind):
            own[i + 1] = os.path.join(work, f"{kind}-{i}")
            files[kind] = own[i + 1]
    return own, files


class Replayed:  # pylint: disable=too-few-public-methods
    """What one replay did: its status, stdout and stderr, its trace's
    calls (read_trace), its log's text and its own recording's lines (None
    without /log or /record)."""

    def __init__(self, status, out, err, traced, log, recorded):
        self.status, self.out, self.err = status, out, err
        self.traced, self.log, self.recorded = traced, log, recorded


def replay(sim, path, arguments, folder):
    """Runs the simulator on the recording, in a folder of its own there."""
    work = os.path.join(folder, "run")
    os.makedirs(work, exist_ok=True)
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    trace = os.path.join(work, "trace.txt")
    own, files = own_arguments(arguments, work)
    done = subprocess.run([sim, "--sim-replay=" + path, "--sim-trace=" + trace] + own,
                          capture_output=True, cwd=work, timeout=60, check=False)
    log = recorded = None
    if files["log"] and os.path.exists(files["log"]):
        with open(files["log"], "rb") as log_file:
            log = log_file.read().decode("latin-1")
    if files["record"]:
        check(os.path.exists(files["record"]), f"{path}: the replay wrote no recording")
        recorded = read_recording(files["record"]) if os.path.exists(files["record"]) else None
    traced = read_trace(trace) if os.path.exists(trace) else []
    return Replayed(done.returncode, done.stdout.decode("utf-8", "surrogateescape"),
                    done.stderr.decode("utf-8", "surrogateescape"), traced, log, recorded)


def expected_calls(lines, devices, payloads):
    """Each device's feature calls as the trace shows them: SET with the
    request, GET with the buffer after the fetch. Without payloads a DATA
    block's request is its command, length and offset alone."""
    calls = {device: [] for device in devices}
    for line in lines:
        if line["type"] == "exchange":
            sent = line["sent"]
            if not payloads and line["command"] == "DATA":
                sent = sent[:10]
            calls[line["device"]] += ["SET " + sent, "GET " + line["received"]]
    return calls


def traced_calls(traced, devices, payloads):
    calls = {device: [] for device in devices}
    for _, kind, report, number in traced:
        device = devices[(number or 1) - 1]
        if not payloads and kind == "SET" and report[2:4] == "02" and report[4:6] != "00":
            report = report[:10]  # a DATA block's command, length and offset
        calls[device].append(kind + " " + report)
    return calls


def without_run_members(lines):
    """The lines but for what another run of the same program differs in:
    its command line's names and its version."""
    return [{key: value for key, value in line.items()
             if line["type"] != "start" or key not in ("arguments", "version")} for line in lines]


def log_entries(text, with_stamps):
    """The log's entries, each without its time stamp unless with_stamps."""
    entries = [entry for entry in text.split("\r\n") if entry]
    return entries if with_stamps else [re.sub(r"^[0-9/]+ [0-9:]+ : ", "", e) for e in entries]


def check_recording(sim, path, work):
    name = os.path.basename(path)
    lines = read_recording(path)
    start = lines[0]
    devices = devices_in_order(lines)
    done = replay(sim, path, start["arguments"], work)

    check(done.err == "", f"{name}: stderr {done.err!r}")
    ends = [line for line in lines if line["type"] == "end"]
    if ends:  # a recording cut off has no end to hold the status to
        check(done.status == ends[0]["status"],
              f"{name}: status {done.status}, recorded {ends[0]['status']}")
    # Each verdict ends a console line of its own, in the recorded order of
    # each device; under /all after the device's name, its shown serial in
    # brackets, where it has one.
    console = done.out.splitlines()
    verdicts = [line for line in lines if line["type"] == "verdict"]
    named = any(argument.lower() in ("/all", "--all") for argument in start["arguments"])
    serials = first_serials(lines)
    for device in devices + [None]:
        said = [v["message"] for v in verdicts if v["device"] == device]
        if named and serials.get(device):
            said = [f"[{serials[device]}] {message}" for message in said]
        rest = iter(console)
        check(all(any(text.endswith(message) for text in rest) for message in said),
              f"{name}: verdicts {said} of {device}, console {console}")
    # A block's payload is the program's image: held to the recording only
    # when the replay's recording says the same built-in images.
    payloads = done.recorded is not None and done.recorded[0]["images"] == start["images"]
    check(traced_calls(done.traced, devices, payloads) == expected_calls(lines, devices, payloads),
          f"{name}: the trace's calls are not the recorded exchanges")
    # Made on the simulator's virtual time, the recording is the program's
    # own: the replay's recording is the same, time for time.
    if start["hid"] == "sim" and payloads:
        check(without_run_members(done.recorded) == without_run_members(lines),
              f"{name}: the replay's own recording differs from it")
    # The log of the run that made the recording, when it was kept: its
    # time stamps too where the recording ran on the simulator's virtual time.
    kept = os.path.splitext(path)[0] + ".log"
    if os.path.exists(kept):
        with open(kept, "rb") as kept_file:
            recorded = kept_file.read().decode("latin-1")
        virtual = start["hid"] == "sim"
        check(done.log is not None and
              log_entries(done.log, virtual) == log_entries(recorded, virtual),
              f"{name}: log {done.log!r}, recorded {recorded!r}")


def write_lines(lines, path):
    with open(path, "w", encoding="utf-8") as out:
        for line in lines:
            out.write(json.dumps(line) + "\n")


def exchange_of(lines, command, number=1):
    """The number-th exchange of that command."""
    return [line for line in lines if line["type"] == "exchange" and
            line["command"] == command][number - 1]


def check_divergence(sim, what, lines, arguments, work, said):
    path = os.path.join(work, "diverging.jsonl")
    write_lines(lines, path)
    done = replay(sim, path, arguments, work)
    check(done.status == DIVERGED, f"{what}: status {done.status}")
    # One line of the replay's among the program's own (the notice of
    # several devices attached).
    told = [line for line in done.err.splitlines()
            if line.startswith("orvik-update-sim: replay: ")]
    check(told == ["orvik-update-sim: replay: " + said],
          f"{what}: stderr {done.err!r}, wanted {said!r}")


def check_divergences(sim, folder, work):
    update = read_recording(os.path.join(folder, "update-s.jsonl"))
    arguments = update[0]["arguments"]

    # A different program: one that announced its image's length in START's
    # bytes 5 and 6, as the recording of it shows. This program does not.
    changed = json.loads(json.dumps(update))
    start = exchange_of(changed, "START")
    sent = start["sent"]
    start["sent"] = sent[:10] + "0017" + sent[14:]
    check_divergence(sim, "a changed program", changed, arguments, work,
                     f"{start['device']}, exchange {start['exchange']} (START): expected "
                     f"{start['sent']}, received {sent}")

    # One byte of a block's payload edited: the image is the built-in one
    # (the same digest), so the payload is held to the recording.
    edited = json.loads(json.dumps(update))
    block = exchange_of(edited, "DATA", 5)
    sent = block["sent"]
    block["sent"] = sent[:20] + format(int(sent[20:22], 16) ^ 0x01, "02x") + sent[22:]
    check_divergence(sim, "a recording edited by one byte", edited, arguments, work,
                     f"{block['device']}, exchange {block['exchange']} (DATA): expected "
                     f"{block['sent']}, received {sent}")

    # Under /list the update's START and all after it are never sent.
    start = exchange_of(update, "START")
    check_divergence(sim, "an update recording under /list", update, ["/list"], work,
                     f"{start['device']}, exchange {start['exchange']} (START): expected "
                     f"{start['sent']}, received nothing")

    # /list sends IDENTIFY alone: /s's START is one report more.
    listing = read_recording(os.path.join(folder, "list.jsonl"))
    first = devices_in_order(listing)[0]
    identifies = [line for line in listing
                  if line["type"] == "exchange" and line["device"] == first]
    check_divergence(sim, "a /list recording under /s", listing, ["/s"], work,
                     f"{first}, exchange {len(identifies) + 1} (START): expected nothing, "
                     f"received 0001" + "0" * 76)


def check_other_interleaving(sim, folder, work):
    """The devices of /all in another order than recorded: each device's
    stream whole, the last device's first. Only the order within a stream
    is held, so the replay ends as the recording did."""
    lines = read_recording(os.path.join(folder, "all-two-devices.jsonl"))
    devices = devices_in_order(lines)
    check(len(devices) == 2, f"all-two-devices: devices {devices}")

    def owner(line):
        return line.get("device") or line.get("by")

    shared = [line for line in lines if owner(line) is None and line["type"] != "end"]
    ends = [line for line in lines if line["type"] == "end"]
    reordered = shared + [line for device in reversed(devices)
                          for line in lines if owner(line) == device] + ends
    check(reordered != lines and sorted(map(json.dumps, reordered)) ==
          sorted(map(json.dumps, lines)), "all-two-devices: the lines were not reordered")
    path = os.path.join(work, "reordered.jsonl")
    write_lines(reordered, path)
    done = replay(sim, path, lines[0]["arguments"], work)
    check(done.status == ends[0]["status"], f"another interleaving: status {done.status}")
    check("replay:" not in done.err, f"another interleaving: stderr {done.err!r}")
    for verdict in (line for line in lines if line["type"] == "verdict"):
        check(verdict["message"] in done.out,
              f"another interleaving: {verdict['message']!r} not in {done.out!r}")


def main():
    sim = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="orvik-replay-") as work:
        if sys.argv[2] == "--divergences":
            check_divergences(sim, os.path.abspath(sys.argv[3]), work)
            check_other_interleaving(sim, os.path.abspath(sys.argv[3]), work)
        else:
            check_recording(sim, os.path.abspath(sys.argv[2]), work)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
