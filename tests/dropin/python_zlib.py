#!/usr/bin/env python3
"""Python's zlib module with libVelmor preloaded: compresses through the engine and stays correct.

  python_zlib.py produce DIR   run with LD_PRELOAD=libVelmor.so: compresses every case into DIR
                               and checks, inside the preloaded process, that the engine runs
  python_zlib.py verify DIR    run without the preload: restores every case with the system's
                               zlib and checks it against its input

Proof that the calls reach the engine, with no timing involved:
  - threads: every deflate stream of the library owns its worker threads from its initialisation
    to deflateEnd, so creating compressobj objects adds threads to the process (an equal number
    per stream) and deleting them removes those threads again; zlib's own streams start none;
  - joints: the engine ends every call that does not finish the stream on a joint, the empty
    stored block 00 00 FF FF, so each compress() call with input returns output ending on one,
    where zlib would keep its pending block back;
  - one-shot compress() of a large input, done in several calls by the module, gives bytes that
    differ from the system's zlib, yet restore to the input.
"""
import gzip
import json
import os
import random
import sys
import threading
import zlib

JOINT = b"\x00\x00\xff\xff"

FLUSH_MODES = {
    "none": None,
    "sync": zlib.Z_SYNC_FLUSH,
    "full": zlib.Z_FULL_FLUSH,
    "partial": zlib.Z_PARTIAL_FLUSH,
    "block": zlib.Z_BLOCK,
}
# Flushes after which all input given so far can be restored from the output so far.
DELIVERING_FLUSHES = ("sync", "full", "partial")

STRATEGIES = {
    "default": zlib.Z_DEFAULT_STRATEGY,
    "filtered": zlib.Z_FILTERED,
    "huffman": zlib.Z_HUFFMAN_ONLY,
    "rle": zlib.Z_RLE,
    "fixed": zlib.Z_FIXED,
}


def make_data():
    """Deterministic inputs, the same in both runs."""
    rng = random.Random(20240917)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(600)]
    text = bytearray()
    while len(text) < 1536 * 1024:
        text += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    mixed = bytearray()
    while len(mixed) < 600 * 1024:
        mixed += rng.randbytes(rng.randint(1, 20000))
        mixed += bytes(text[: rng.randint(1, 30000)])
    return {
        "empty": b"",
        "short": b"velmor drop-in\n" * 3,
        "text": bytes(text[: 1536 * 1024]),
        "mixed": bytes(mixed),
    }


ONE_SHOT_LEVELS = (0, 1, 6, 9, -1)
ONE_SHOT_WBITS = (15, 31, -15, 9)
# (name, wbits, level, memLevel, strategy)
STREAMS = (
    ("zlib", 15, 6, 8, "default"),
    ("gzip", 31, 6, 8, "default"),
    ("raw", -15, 6, 8, "default"),
    ("zlib-w12-filtered", 12, 9, 9, "filtered"),
    ("zlib-huffman", 15, 1, 8, "huffman"),
    ("gzip-rle", 31, 3, 8, "rle"),
    ("raw-fixed", -15, 6, 8, "fixed"),
)
CHUNKS = (1, 100, 4096, 65536, 300000, 7, 250000, 1 << 20)
FLUSH_CYCLE = ("none", "sync", "none", "full", "partial", "block", "none", "sync")
DICTIONARY = b"velmor dictionary words abcdefghijklmnopqrstuvwxyz " * 20
# A big one-shot call is done in several deflate calls, each ending on a joint.
BIG_ONE_SHOT = 256 * 1024


def thread_count():
    return len(os.listdir("/proc/self/task"))


class Checks:
    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, condition, what):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL {what}", flush=True)

    def summary(self, title):
        print(f"{title}: {self.passed} checks passed, {self.failed} failed", flush=True)
        return 0 if self.failed == 0 else 1


def stream_operations(data):
    """Splits data into chunks, each followed by a flush mode; the last is finished."""
    ops, offset, k = [], 0, 0
    while offset < len(data):
        size = CHUNKS[k % len(CHUNKS)]
        ops.append((offset, min(len(data), offset + size), FLUSH_CYCLE[k % len(FLUSH_CYCLE)]))
        offset += size
        k += 1
    return ops


def produce(out_dir):
    checks = Checks()
    with open("/proc/self/maps") as maps:
        loaded = "libVelmor" in maps.read()
    checks.check(loaded, "libVelmor is not mapped into the process: is it preloaded?")
    if not loaded:
        return checks.summary("produce")

    # Threads: three streams, an equal number of workers each, all gone after deflateEnd.
    before = thread_count()
    streams = [zlib.compressobj() for _ in range(3)]
    added = thread_count() - before
    checks.check(added > 0 and added % 3 == 0,
                 f"three compressobj streams added {added} threads, expected a positive multiple"
                 " of 3")
    del streams
    checks.check(thread_count() == before, "threads remain after the streams were ended")
    print(f"threads: each deflate stream runs {added // 3} worker threads", flush=True)

    data = make_data()
    manifest = {"one_shot": [], "streams": [], "workers": added // 3}

    for name, payload in data.items():
        for level in ONE_SHOT_LEVELS:
            for wbits in ONE_SHOT_WBITS:
                case = f"oneshot-{name}-l{level}-w{wbits}"
                out = zlib.compress(payload, level, wbits)
                with open(os.path.join(out_dir, case), "wb") as f:
                    f.write(out)
                manifest["one_shot"].append(
                    {"case": case, "data": name, "level": level, "wbits": wbits})

    for name, wbits, level, mem_level, strategy in STREAMS:
        for use_dictionary in (False, True):
            if use_dictionary and wbits != 15:
                continue
            case = f"stream-{name}" + ("-zdict" if use_dictionary else "")
            extra = {"zdict": DICTIONARY} if use_dictionary else {}
            c = zlib.compressobj(level, zlib.DEFLATED, wbits, mem_level, STRATEGIES[strategy],
                                 **extra)
            out = bytearray()
            points = []
            for start, end, mode in stream_operations(data["text"]):
                piece = c.compress(data["text"][start:end])
                # Each call with input ends on a joint (zlib would hold its block back).
                checks.check(piece.endswith(JOINT),
                             f"{case}: compress() of {end - start} bytes did not end on a joint")
                out += piece
                if FLUSH_MODES[mode] is not None:
                    out += c.flush(FLUSH_MODES[mode])
                points.append({"input": end, "output": len(out), "mode": mode})
            out += c.flush(zlib.Z_FINISH)
            with open(os.path.join(out_dir, case), "wb") as f:
                f.write(out)
            manifest["streams"].append({"case": case, "wbits": wbits, "points": points,
                                        "zdict": use_dictionary})

    # gzip module: raw deflate from compressobj(-15) with its own header and CRC-32.
    with open(os.path.join(out_dir, "gzip-module"), "wb") as f:
        f.write(gzip.compress(data["mixed"], compresslevel=9))

    # Streams on several Python threads at once (the module releases the GIL while deflating).
    results = [None] * 4

    def work(i):
        results[i] = zlib.compress(data["text"][i * 1000:], 6)

    workers = [threading.Thread(target=work, args=(i,)) for i in range(len(results))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for i, out in enumerate(results):
        with open(os.path.join(out_dir, f"threads-{i}"), "wb") as f:
            f.write(out)

    with open(os.path.join(out_dir, "manifest.json"), "w") as f:
        json.dump(manifest, f)
    return checks.summary("produce (preloaded)")


def verify(out_dir):
    checks = Checks()
    with open("/proc/self/maps") as maps:
        checks.check("libVelmor" not in maps.read(), "libVelmor is loaded while verifying")
    with open(os.path.join(out_dir, "manifest.json")) as f:
        manifest = json.load(f)
    data = make_data()

    def read(case):
        with open(os.path.join(out_dir, case), "rb") as f:
            return f.read()

    differing = 0
    for entry in manifest["one_shot"]:
        case, payload, wbits = entry["case"], data[entry["data"]], entry["wbits"]
        out = read(case)
        checks.check(zlib.decompress(out, wbits) == payload, f"{case}: does not restore")
        if len(payload) >= BIG_ONE_SHOT:
            plain = zlib.compress(payload, entry["level"], wbits)
            checks.check(out != plain, f"{case}: identical to the system zlib's output")
            differing += out != plain
    print(f"one-shot: {len(manifest['one_shot'])} cases restored, {differing} large ones differ"
          " from the system zlib's bytes", flush=True)

    text = data["text"]
    for entry in manifest["streams"]:
        case, wbits = entry["case"], entry["wbits"]
        out = read(case)
        extra = {"zdict": DICTIONARY} if entry["zdict"] else {}
        d = zlib.decompressobj(wbits, **extra)
        checks.check(d.decompress(out) + d.flush() == text and d.eof and not d.unused_data,
                     f"{case}: does not restore")
        for point in entry["points"]:
            mode, i, o = point["mode"], point["input"], point["output"]
            if mode in DELIVERING_FLUSHES:
                d = zlib.decompressobj(wbits, **extra)
                checks.check(d.decompress(out[:o]) == text[:i],
                             f"{case}: after a {mode} flush the output does not hold all input")
            if mode == "full":
                # After a full flush, decompression can start afresh at that point.
                d = zlib.decompressobj(-15)
                checks.check(d.decompress(out[o:]) == text[i:] and d.eof,
                             f"{case}: cannot restart decompression after a full flush")
    print(f"streaming: {len(manifest['streams'])} compressobj streams restored, flush points"
          " checked", flush=True)

    checks.check(gzip.decompress(read("gzip-module")) == data["mixed"], "gzip module: does not"
                 " restore")
    for i in range(4):
        checks.check(zlib.decompress(read(f"threads-{i}")) == text[i * 1000:],
                     f"threads-{i}: does not restore")
    return checks.summary("verify (system zlib)")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("produce", "verify"):
        print(__doc__, file=sys.stderr)
        return 2
    return produce(sys.argv[2]) if sys.argv[1] == "produce" else verify(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
