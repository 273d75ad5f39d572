#!/usr/bin/env python3
"""Prints the file version of a Windows executable (its version resource's
fixed part, FILEVERSION) as four numbers, 1.2.0.0."""
import struct
import sys

KEY = "VS_VERSION_INFO".encode("utf-16-le") + b"\0\0"
SIGNATURE = struct.pack("<I", 0xFEEF04BD)


def file_version(data):
    at = data.find(KEY)
    # The fixed part follows the key, aligned on four bytes.
    at = data.find(SIGNATURE, at, at + len(KEY) + 8) if at >= 0 else -1
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: exe-version.py FILE.exe")
    with open(sys.argv[1], "rb") as exe:
        version = file_version(exe.read())
    if version is None:
        sys.exit(f"{sys.argv[1]}: no version resource")
    print(version)
