#!/usr/bin/env python3
"""Restores, with the system's zlib, the streams that unexported_calls wrote around the refused calls.

  restore_streams.py DIR

DIR holds one stream per case of unexported_calls, named <format>-<allocator>.z; each must inflate
in its format (zlib, gzip or raw deflate) to the program's 1 MiB input.
"""
import os
import sys
import zlib

WINDOW_BITS = {"zlib": 15, "gzip": 31, "raw": -15}
CASES = 5
INPUT_SIZE = 1 << 20


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = sys.argv[1]
    names = sorted(os.listdir(folder))
    if len(names) != CASES:
        print(f"FAIL {folder} holds {len(names)} streams, expected {CASES}: {names}")
        return 1
    failed = 0
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            stream = f.read()
        try:
            restored = len(zlib.decompress(stream, WINDOW_BITS[name.split("-")[0]]))
        except (KeyError, zlib.error) as error:
            print(f"FAIL {name}: {error!r}")
            failed += 1
            continue
        if restored != INPUT_SIZE:
            print(f"FAIL {name}: restores {restored} bytes, expected {INPUT_SIZE}")
            failed += 1
        else:
            print(f"{name}: restores")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
