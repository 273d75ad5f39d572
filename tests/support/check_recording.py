#!/usr/bin/env python3
"""Checks a /record file against docs/orvik-update-recording.schema.json.

check_recording.py SCHEMA FILE [--cut]: FILE must be whole lines, each
ending in LF (no CR anywhere), each one JSON object valid against SCHEMA;
each recording in it begins with its start line and, unless --cut (a run
that was killed), the last line is an end line. Prints each fault with its
line number; exit status 0 when there is none, 1 otherwise.
"""
import json
import sys

import jsonschema

from check_json_lines import line_faults


def faults(schema, data, cut):
    found = []
    if b"\r" in data:
        found.append("a CR in the file: lines end in LF alone")
    if not data.endswith(b"\n"):
        found.append("the file does not end with a line end")
    lines = data.decode("ascii", errors="replace").split("\n")
    if lines[-1] == "":
        lines.pop()
    values = line_faults(schema, lines, found)
    if not values:
        found.append("no line at all")
        return found
    if values[0].get("type") != "start":
        found.append(f"the first line is no start line: {lines[0]!r}")
    if not cut and values[-1].get("type") != "end":
        found.append(f"the last line is no end line: {lines[-1]!r}")
    return found


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator.check_schema(schema)
    with open(sys.argv[2], "rb") as file:
        data = file.read()
    found = faults(schema, data, "--cut" in sys.argv[3:])
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
