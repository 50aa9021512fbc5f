#!/usr/bin/python3
"""Inflate alone: zlib's against the drop-in zlib's, on the anchors' corpus.

  benchmarks/programs/inflate.py [--build DIR] [--runs N] [--out FOLDER]

The corpus (100,000,000 bytes of this machine's files, the one anchors.py makes) is deflated once
by this process's zlib (the system's) at levels 1, 6 and 9 in each framing (zlib, gzip, raw).
build/bin/inflate_loop inflates each stream, whole (one Z_FINISH call into a buffer of the whole
output) and in 16 KiB pieces (zlib's documented loop), as it is and with the drop-in preloaded, in
alternating order; each run reports the fastest of three inflates in its process, and the table
gives the medians over the runs and the median of the paired ratios. `igzip -d` (ISA-L's own
program, whole process, output to /dev/null) stands beside the gzip rows for reference.

Writes inflate.md into the results folder.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import anchors  # noqa: E402  (the corpus)

FRAMINGS = {"zlib": zlib.MAX_WBITS, "gzip": zlib.MAX_WBITS + 16, "raw": -zlib.MAX_WBITS}


def deflated(corpus, level, framing):
    path = "%s.%s%d" % (corpus, framing, level)
    if not os.path.exists(path):
        packer = zlib.compressobj(level, zlib.DEFLATED, FRAMINGS[framing])
        with open(corpus, "rb") as f, open(path + ".part", "wb") as out:
            for block in iter(lambda: f.read(1 << 20), b""):
                out.write(packer.compress(block))
            out.write(packer.flush())
        os.replace(path + ".part", path)
    return path


def clean_env(extra=None):
    env = {k: v for k, v in os.environ.items()
           if k != "LD_PRELOAD" and not k.startswith("VELMOR_")}
    env.update(extra or {})
    return env


def inflate_seconds(loop, stream, window_bits, chunk, preload):
    env = clean_env({"LD_PRELOAD": preload} if preload else None)
    with open(stream, "rb") as stdin:
        result = subprocess.run([loop, str(window_bits), str(chunk), "3"], stdin=stdin, env=env,
                                capture_output=True, text=True, check=True)
    seconds, length = result.stdout.split()
    return float(seconds), int(length)


def igzip_seconds(stream):
    start = time.perf_counter()
    with open(stream, "rb") as stdin, open(os.devnull, "wb") as stdout:
        subprocess.run(["igzip", "-d", "-c"], stdin=stdin, stdout=stdout, env=clean_env(),
                       check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--out", default=os.path.join(ROOT, "benchmarks", "results"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    loop = os.path.join(build, "bin", "inflate_loop")
    preload = os.path.join(build, "Compression", "Orandel", "velmor", "libvelmor-zlib.so.1")
    corpus, manifest = anchors.corpus(build, anchors.DEFAULT_SIZE, False)
    have_igzip = subprocess.run(["sh", "-c", "command -v igzip"], capture_output=True).returncode == 0

    lines = ["| level | framing | calls | zlib (s) | drop-in (s) | drop-in vs zlib | MB/s zlib / drop-in"
             " | igzip -d, whole program (s) |",
             "|---|---|---|---|---|---|---|---|"]
    for level in (1, 6, 9):
        for framing in ("zlib", "gzip", "raw"):
            stream = deflated(corpus, level, framing)
            for chunk in (0, 16384):
                base, mine = [], []
                length = 0
                for run in range(args.runs):
                    order = (None, preload) if run % 2 == 0 else (preload, None)
                    for side in order:
                        seconds, length = inflate_seconds(loop, stream, FRAMINGS[framing], chunk,
                                                          side)
                        (mine if side else base).append(seconds)
                if length != manifest["size"]:
                    raise SystemExit("inflate.py: %s inflated to %d bytes" % (stream, length))
                ratio = statistics.median(m / b for b, m in zip(base, mine))
                igzip = ""
                if framing == "gzip" and chunk == 0 and have_igzip:
                    igzip = "%.3f" % statistics.median(igzip_seconds(stream) for _ in range(3))
                row = "| %d | %s | %s | %.3f | %.3f | %.3f | %.0f / %.0f | %s |" % (
                    level, framing, "one call" if chunk == 0 else "16 KiB pieces",
                    statistics.median(base), statistics.median(mine), ratio,
                    length / statistics.median(base) / 1e6, length / statistics.median(mine) / 1e6,
                    igzip)
                print(row, flush=True)
                lines.append(row)
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    text = ("Corpus %s (%d bytes, sha256 %s); %d runs in alternating order, each the fastest of "
            "three inflates; medians. Load %s at the end.\n\n" % (
                os.path.basename(corpus), manifest["size"], manifest["sha256"][:16], args.runs,
                load)) + "\n".join(lines) + "\n"
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "inflate.md"), "w") as f:
        f.write(text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
