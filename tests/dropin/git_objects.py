#!/usr/bin/env python3
"""Tells which compressor wrote a git repository's objects.

  git_objects.py GIT_DIR LEVEL

Inflates every loose object and every object of every pack with the system's zlib, checks that it
inflates completely to its recorded size, and compresses the inflated bytes again with the system's
zlib at LEVEL (the repository's core.compression). zlib gives the same bytes every time, so an
object whose stored stream differs was written by another compressor. Prints one line:

  loose=N loose_other=D packed=M packed_other=E broken=B
"""
import os
import struct
import sys
import zlib

CHUNK = 1 << 16
OFS_DELTA, REF_DELTA = 6, 7


def loose_objects(objects_dir):
    for fan in sorted(os.listdir(objects_dir)):
        path = os.path.join(objects_dir, fan)
        if len(fan) == 2 and os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                with open(os.path.join(path, name), "rb") as f:
                    yield f.read()


def inflate_at(data, pos):
    """Inflates the zlib stream that starts at pos; answers its bytes and its length."""
    d = zlib.decompressobj()
    out = bytearray()
    fed = pos
    while not d.eof and fed < len(data):
        out += d.decompress(data[fed:fed + CHUNK])
        fed += CHUNK
    if not d.eof:
        raise ValueError("truncated stream")
    return bytes(out), min(fed, len(data)) - len(d.unused_data) - pos


def packed_objects(pack_path):
    """Yields (stored stream, inflated bytes, recorded size) for every object of a pack."""
    with open(pack_path, "rb") as f:
        data = f.read()
    if data[:4] != b"PACK":
        raise ValueError(f"{pack_path}: not a pack")
    _, count = struct.unpack(">II", data[4:12])
    pos = 12
    for _ in range(count):
        byte = data[pos]
        pos += 1
        kind, size, shift = (byte >> 4) & 7, byte & 15, 4
        while byte & 0x80:
            byte = data[pos]
            pos += 1
            size |= (byte & 0x7F) << shift
            shift += 7
        if kind == OFS_DELTA:
            while data[pos] & 0x80:
                pos += 1
            pos += 1
        elif kind == REF_DELTA:
            pos += 20
        raw, length = inflate_at(data, pos)
        yield data[pos:pos + length], raw, size
        pos += length


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    objects_dir = os.path.join(sys.argv[1], "objects")
    level = int(sys.argv[2])
    counts = dict(loose=0, loose_other=0, packed=0, packed_other=0, broken=0)

    for stored in loose_objects(objects_dir):
        counts["loose"] += 1
        try:
            raw, length = inflate_at(stored, 0)
            header, _, body = raw.partition(b"\0")
            if length != len(stored) or int(header.split(b" ")[1]) != len(body):
                counts["broken"] += 1
        except (ValueError, zlib.error, IndexError):
            counts["broken"] += 1
            continue
        counts["loose_other"] += zlib.compress(raw, level) != stored

    pack_dir = os.path.join(objects_dir, "pack")
    packs = sorted(p for p in os.listdir(pack_dir) if p.endswith(".pack")) if os.path.isdir(
        pack_dir) else []
    for pack in packs:
        try:
            for stored, raw, size in packed_objects(os.path.join(pack_dir, pack)):
                counts["packed"] += 1
                counts["broken"] += len(raw) != size
                counts["packed_other"] += zlib.compress(raw, level) != stored
        except (ValueError, zlib.error, IndexError):
            counts["broken"] += 1

    print(" ".join(f"{k}={v}" for k, v in counts.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
