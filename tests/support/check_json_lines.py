#!/usr/bin/env python3
"""Checks /json output against docs/orvik-update.schema.json.

check_json_lines.py SCHEMA [FILE]: every line of FILE (stdin without it)
must be one JSON object valid against SCHEMA, and the last one the summary.
Prints each fault with its line number; exit status 0 when there is none,
1 otherwise.
"""
import json
import sys

import jsonschema


def line_faults(schema, lines, found):
    """Adds to found each line that is not one JSON value valid against
    schema; returns the values of the lines that are JSON."""
    validator = jsonschema.Draft202012Validator(schema)
    values = []
    for number, line in enumerate(lines, 1):
        try:
            value = json.loads(line)
        except ValueError as error:
            found.append(f"line {number}: not JSON ({error}): {line!r}")
            continue
        for error in validator.iter_errors(value):
            found.append(f"line {number}: {error.message} at {list(error.absolute_path)}: {line!r}")
        values.append(value)
    return values


def faults(schema, lines):
    found = []
    line_faults(schema, lines, found)
    if not lines:
        found.append("no line at all")
    elif '"summary"' not in lines[-1]:
        found.append(f"the last line is no summary: {lines[-1]!r}")
    return found


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator.check_schema(schema)
    source = open(sys.argv[2], encoding="ascii") if len(sys.argv) > 2 else sys.stdin
    with source:
        lines = source.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    else:
        print("the output does not end with a line end")
        return 1
    found = faults(schema, lines)
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
