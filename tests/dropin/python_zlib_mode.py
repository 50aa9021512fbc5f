#!/usr/bin/env python3
"""Python's zlib and gzip modules run through velmor-run (zlib mode) and keep zlib's promises.

  python_zlib_mode.py produce DIR   run under velmor-run: writes every output into DIR, checking
                                    inside the process what zlib promises call by call
  python_zlib_mode.py verify DIR    run without the preload: small streams must be the system
                                    zlib's very bytes, every output must restore to its input, and
                                    large streams must stay within 0.3% of zlib's size

The produce run proves it went through the library: a large stream starts worker threads, which
the system's zlib never does.
"""
import gzip
import json
import os
import random
import sys
import zlib


def make_data():
    rng = random.Random(20261212)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(800)]
    text = bytearray()
    while len(text) < 3 * 1024 * 1024:
        text += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    records = [bytes(text[i * 500:(i + 1) * 500]) for i in range(400)]
    lines = [b"%d,%s,%d\n" % (i, rng.choice(words), rng.randint(0, 10 ** 6)) for i in range(60000)]
    return bytes(text), records, lines


def produce(folder):
    text, records, lines = make_data()
    outputs = {}
    # Small streams: one each, as zlib.compress makes them.
    outputs["records"] = [zlib.compress(r).hex() for r in records]
    tasks_before = len(os.listdir("/proc/self/task"))
    # A large stream with flushes: everything before a sync or full flush restores there.
    c = zlib.compressobj(6)
    d = zlib.decompressobj()
    pieces = []
    restored = b""
    cut = [0, 700000, 1400000, 2100000, len(text)]
    for k, flush in enumerate([zlib.Z_SYNC_FLUSH, zlib.Z_FULL_FLUSH, zlib.Z_SYNC_FLUSH, None]):
        chunk = c.compress(text[cut[k]:cut[k + 1]])
        if k == 0:
            # Past its first block the stream compresses on worker threads of the library.
            assert len(os.listdir("/proc/self/task")) > tasks_before, "no worker thread started"
        chunk += c.flush() if flush is None else c.flush(flush)
        restored += d.decompress(chunk)
        if flush is not None:
            assert chunk.endswith(b"\x00\x00\xff\xff"), "a flush ends on 00 00 FF FF"
            assert restored == text[:cut[k + 1]], "a flush point restores everything before it"
        pieces.append(chunk)
    outputs["flushed"] = b"".join(pieces).hex()
    assert zlib.decompress(b"".join(pieces)) == text
    # compressobj().copy(): both go on on their own.
    c = zlib.compressobj(9)
    head = c.compress(text[:1000000])
    twin = c.copy()
    outputs["original"] = (head + c.compress(text[1000000:]) + c.flush()).hex()
    outputs["copy"] = (head + twin.compress(b"another ending" * 1000) + twin.flush()).hex()
    # gzip.GzipFile, one write a line.
    path = os.path.join(folder, "lines.gz")
    with gzip.GzipFile(path, "wb", mtime=0) as f:
        for line in lines:
            f.write(line)
    tasks = len(os.listdir("/proc/self/task"))
    with open(os.path.join(folder, "outputs.json"), "w") as f:
        json.dump(outputs, f)
    print("produced: %d records, flushed stream %d bytes, %d threads at the end"
          % (len(records), len(outputs["flushed"]) // 2, tasks))


def verify(folder):
    text, records, lines = make_data()
    with open(os.path.join(folder, "outputs.json")) as f:
        outputs = json.load(f)
    for record, made in zip(records, outputs["records"]):
        assert bytes.fromhex(made) == zlib.compress(record), "a small stream is zlib's own bytes"
    flushed = bytes.fromhex(outputs["flushed"])
    assert zlib.decompress(flushed) == text
    reference = zlib.compress(text, 6)
    assert len(flushed) <= len(reference) * 1.003 + 64, (len(flushed), len(reference))
    assert zlib.decompress(bytes.fromhex(outputs["original"])) == text
    assert zlib.decompress(bytes.fromhex(outputs["copy"])) == text[:1000000] + b"another ending" * 1000
    with gzip.open(os.path.join(folder, "lines.gz"), "rb") as f:
        assert f.read() == b"".join(lines)
    plain = gzip.compress(b"".join(lines), mtime=0)
    size = os.path.getsize(os.path.join(folder, "lines.gz"))
    assert size <= len(plain) * 1.003 + 64, (size, len(plain))
    print("verified: small streams are zlib's bytes; large ones restore, %d vs %d bytes"
          % (len(flushed), len(reference)))


if __name__ == "__main__":
    {"produce": produce, "verify": verify}[sys.argv[1]](sys.argv[2])
