"""The lines of an orvik-update-sim --sim-trace file, for the tests that
hold a run's feature calls to a recording."""


def read_trace(path):
    """Each call as (ms, "SET" or "GET", the 80 hex digits of the buffer,
    the device's number from 1, or None where the trace names no device)."""
    calls = []
    with open(path, encoding="ascii") as trace:
        for line in trace:
            fields = line.split()
            number = int(fields[3]) if len(fields) > 3 else None
            calls.append((int(fields[0]), fields[1], fields[2], number))
    return calls
