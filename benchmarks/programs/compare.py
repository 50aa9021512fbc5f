#!/usr/bin/python3
"""Unmodified programs on the system's zlib, as they are and through velmor-run.

  benchmarks/programs/compare.py [--build DIR] [--runs N] [--threads N] [--only KEY,...] [--list]

Each workload runs the same program twice per repetition, once as it is and once through
velmor-run (for the vmzip rows: pigz against vmzip), in alternating order, on data generated
deterministically before the first run. Every output is checked by this process, which has no
preload: inflated with the system's zlib, or read back by ImageMagick or `git fsck`. The table
gives the medians of the paired time ratios, the output size against the program's own, the
peak resident set of each (GNU time), and PASS or MISS against each row's target.

Writes programs.csv, programs.md and the chart programs.png (gnuplot) into the results folder.
Figures are whole-process wall-clock times; on a machine that others share, repeat with --runs.
"""
import argparse
import datetime
import hashlib
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DATA_VERSION = 1  # raise when a generator changes, so that cached data is made again
MiB = 1 << 20
CHUNK = 1 << 20


def regular_files(top, accept, recursive=True):
    """The regular files (no links) under TOP whose name ACCEPT takes, in sorted path order."""
    found = []
    for folder, dirs, names in os.walk(top):
        if not recursive:
            dirs[:] = []
        for name in names:
            full = os.path.join(folder, name)
            if accept(name) and os.path.isfile(full) and not os.path.islink(full):
                found.append(full)
    return sorted(found)


class CheckFailed(Exception):
    """An output that does not restore, or not to the input."""


# ---------------------------------------------------------------------------------------------
# Deterministic data


class Lcg:
    """A 64-bit linear congruential generator: the same numbers on every machine and Python."""

    def __init__(self, seed):
        self.state = (seed * 0x9E3779B97F4A7C15 + 1) & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return self.state >> 33

    def below(self, n):
        return self.next() % n

    def pick(self, items):
        return items[self.below(len(items))]

    def skewed(self, items):
        """An item, the first ones far more often, as words in text."""
        return items[min(self.below(len(items)), self.below(len(items)), self.below(len(items)))]


WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at "
         "which but have an had they you were their one all we can her has there been if more "
         "when will would who so no order invoice payment customer account shipping address "
         "status pending delivered returned warehouse region product quantity price total "
         "discount currency note priority express standard tracking carrier weight volume").split()


def sentence(rng, length):
    out = []
    size = 0
    while size < length:
        word = rng.skewed(WORDS)
        out.append(word)
        size += len(word) + 1
    return " ".join(out)[:length]


def make_records(path, count, seed=1):
    """COUNT records of 400 to 600 bytes (JSON objects), each stored as a 4-byte length and the
    record."""
    rng = Lcg(seed)
    users = ["user%04d" % rng.below(10000) for _ in range(500)]
    with open(path, "wb") as f:
        for i in range(count):
            head = ('{"id":%d,"user":"%s","when":"2024-%02d-%02dT%02d:%02d:%02dZ","kind":"%s",'
                    '"items":[%s],"total":%d.%02d,"note":"' % (
                        100000 + i, rng.pick(users), 1 + rng.below(12), 1 + rng.below(28),
                        rng.below(24), rng.below(60), rng.below(60),
                        rng.pick(["order", "refund", "quote", "transfer"]),
                        ",".join('{"sku":"P%05d","qty":%d}' % (rng.below(20000), 1 + rng.below(9))
                                 for _ in range(1 + rng.below(5))),
                        rng.below(5000), rng.below(100)))
            length = 400 + rng.below(201)
            record = (head + sentence(rng, max(1, length - len(head) - 2)) + '"}').encode()
            f.write(len(record).to_bytes(4, "big") + record)


def read_length_prefixed(path):
    """The items of a file of items each stored as a 4-byte length and the item."""
    with open(path, "rb") as f:
        data = f.read()
    pos, items = 0, []
    while pos < len(data):
        n = int.from_bytes(data[pos:pos + 4], "big")
        items.append(data[pos + 4:pos + 4 + n])
        pos += 4 + n
    return items


def make_messages(path, count, seed=3):
    """COUNT messages of 50 to 2,000 bytes, as a chat or event service sends them (a JSON
    envelope and text), each stored as a 4-byte length and the message."""
    rng = Lcg(seed)
    rooms = ["room-%03d" % rng.below(1000) for _ in range(40)]
    with open(path, "wb") as f:
        for i in range(count):
            head = '{"seq":%d,"room":"%s","from":"user%04d","type":"%s","text":"' % (
                i, rng.pick(rooms), rng.below(3000), rng.pick(["say", "edit", "react", "join"]))
            length = 50 + rng.below(1951)
            message = (head + sentence(rng, max(1, length - len(head) - 2)) + '"}').encode()
            message = message[:length]
            f.write(len(message).to_bytes(4, "big") + message)


def make_csv(path, lines, seed=2):
    """LINES lines of sensor readings, one CSV record each."""
    rng = Lcg(seed)
    sites = ["eu-west", "eu-north", "us-east", "us-west", "ap-south", "sa-east"]
    states = ["OK"] * 12 + ["WARN", "RETRY", "FAIL"]
    with open(path, "w") as f:
        f.write("time,sensor,site,temperature,humidity,pressure,status,batch\n")
        second = 0
        for _ in range(lines - 1):
            second += 1 + rng.below(3)
            f.write("2024-03-%02dT%02d:%02d:%02dZ,sensor-%04d,%s,%d.%02d,%d.%d,%d.%d,%s,b%05d\n" % (
                1 + second // 86400 % 28, second // 3600 % 24, second // 60 % 60, second % 60,
                rng.below(400), rng.pick(sites), 15 + rng.below(15), rng.below(100),
                30 + rng.below(60), rng.below(10), 990 + rng.below(40), rng.below(10),
                rng.pick(states), second // 600))


def make_source_tree(root, count, seed=3):
    """COUNT small text files (200 bytes to 2.2 KiB) in 30 folders, like a source tree."""
    rng = Lcg(seed)
    for i in range(count):
        folder = os.path.join(root, "module%02d" % (i % 30))
        os.makedirs(folder, exist_ok=True)
        kind = rng.below(3)
        size = 200 + min(rng.below(2000), rng.below(6000))
        if kind == 0:
            text = "/* unit %d */\n#include \"module%02d.h\"\n\n" % (i, i % 30)
            while len(text) < size:
                name = rng.skewed(WORDS)
                text += "int %s_%d(int %s) {\n    return %s * %d + %d;\n}\n\n" % (
                    name, rng.below(1000), rng.skewed(WORDS) + "_", rng.skewed(WORDS) + "_",
                    rng.below(97), rng.below(1000))
            suffix = ".c"
        elif kind == 1:
            text = "# Notes %d\n\n" % i
            while len(text) < size:
                text += sentence(rng, 60 + rng.below(60)).capitalize() + ".\n"
            suffix = ".md"
        else:
            text = "key,value,weight\n"
            while len(text) < size:
                text += "%s,%d,%d.%02d\n" % (rng.skewed(WORDS), rng.below(100000), rng.below(10),
                                             rng.below(100))
            suffix = ".csv"
        with open(os.path.join(folder, "file%04d%s" % (i, suffix)), "w") as f:
            f.write(text[:size] + "\n")


def flat_drawing_mvg(seed=4):
    """An MVG drawing of boxes, connectors and circles in a few flat colours, like a diagram."""
    rng = Lcg(seed)
    colours = ["#2b6cb0", "#e53e3e", "#38a169", "#d69e2e", "#805ad5", "#dd6b20"]
    parts = ["stroke-antialias 1", "stroke #1a202c", "stroke-width 3"]
    for row in range(6):
        for col in range(8):
            if rng.below(5) == 0:
                continue
            x, y = 40 + col * 195, 40 + row * 190
            parts.append("fill %s rectangle %d,%d %d,%d" % (
                rng.pick(colours), x, y, x + 120 + rng.below(50), y + 90 + rng.below(60)))
            if col < 7:
                parts.append("line %d,%d %d,%d" % (x + 120, y + 60, x + 195,
                                                   y + 60 + rng.below(40)))
    for _ in range(40):
        cx, cy = rng.below(1600), rng.below(1200)
        parts.append("fill %s circle %d,%d %d,%d" % (rng.pick(colours), cx, cy,
                                                    cx + 8 + rng.below(40), cy))
    return " ".join(parts)


def make_real_file(path, size):
    """SIZE bytes of this machine's own files, interleaved file by file in sorted order: C headers
    (3/8), shared libraries (3/8) and uncompressed documentation (2/8), at most 2 MiB of each
    file. Answers the count of files taken from each."""

    lists = {
        "headers": regular_files("/usr/include", lambda n: n.endswith(".h")),
        "libraries": regular_files("/usr/lib/" + multiarch(), lambda n: ".so" in n,
                                   recursive=False),
        "documentation": regular_files("/usr/share/doc", lambda n: not n.endswith(".gz")),
    }
    left = {"headers": size * 3 // 8, "libraries": size * 3 // 8}
    left["documentation"] = size - sum(left.values())
    taken = {name: 0 for name in lists}
    with open(path, "wb") as out:
        while any(left[name] > 0 and taken[name] < len(paths) for name, paths in lists.items()):
            for name, paths in lists.items():
                if left[name] > 0 and taken[name] < len(paths):
                    with open(paths[taken[name]], "rb") as f:
                        data = f.read(min(2 * MiB, left[name]))
                    out.write(data)
                    left[name] -= len(data)
                    taken[name] += 1
        if out.tell() != size:
            raise SystemExit("compare.py: this machine has too few files for a %d MiB file"
                             % (size // MiB))
    return taken


def multiarch():
    try:
        return subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True,
                              check=True).stdout.strip() or "x86_64-linux-gnu"
    except (OSError, subprocess.CalledProcessError):
        return "x86_64-linux-gnu"


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(CHUNK), b""):
            h.update(block)
    return h.hexdigest()


def inflated_digest(path, wrapper="zlib"):
    """The SHA-256 of what the stream in PATH inflates to, and its length; raises CheckFailed for
    a damaged or incomplete stream or data after it."""
    d = zlib.decompressobj(zlib.MAX_WBITS if wrapper == "zlib" else 16 + zlib.MAX_WBITS)
    h = hashlib.sha256()
    length = 0
    try:
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(CHUNK), b""):
                if d.eof:
                    raise CheckFailed("data after the end of the stream")
                out = d.decompress(block)
                h.update(out)
                length += len(out)
            out = d.flush()
            h.update(out)
            length += len(out)
    except zlib.error as e:
        raise CheckFailed("does not inflate: %s" % e)
    if not d.eof or d.unused_data:
        raise CheckFailed("incomplete stream" if not d.eof else "data after the end of the stream")
    return h.hexdigest(), length


# ---------------------------------------------------------------------------------------------
# Workloads
#
# A workload makes its data once (prepare), readies a run folder (setup), names the command of
# each side (command), and measures and checks what a run left (size, check, digest). Side "base"
# is the program as it is; "velmor" the same program through velmor-run, or for the vmzip rows
# the other program.


class Workload:
    key = ""
    title = ""
    time_target = 1.0
    size_target = None  # largest output size ratio allowed
    same_bytes = False  # the output must be the baseline's byte for byte
    peak_target_mib = None
    preload = True  # velmor side: the command through velmor-run
    # One untimed run of the program as it is before the measured ones, so that the first
    # measured run finds its libraries and data in memory as the others do; needless where a
    # run takes seconds.
    warm_up = True

    def __init__(self, ctx):
        self.ctx = ctx

    def tools(self):
        return []

    def prepare(self):
        pass

    def inputs(self):
        """Data files that the command reads, read once before the runs."""
        return []

    def setup(self, side, rundir):
        pass

    def command(self, side, rundir):
        """argv, standard input file, standard output file, working folder."""
        raise NotImplementedError

    def output(self, rundir):
        return os.path.join(rundir, "out")

    def size(self, rundir):
        return os.path.getsize(self.output(rundir))

    def digest(self, rundir):
        return file_digest(self.output(rundir))

    def check(self, rundir):
        raise NotImplementedError

    def env(self):
        return {}


class ZlibStreamOf(Workload):
    """A program that writes one zlib stream of an input file."""
    input_name = ""

    def inputs(self):
        return [self.input_name]

    def check(self, rundir):
        got = inflated_digest(self.output(rundir))
        if got != self.ctx.digest_of(self.input_name):
            raise CheckFailed("inflates to other data than the input")


class PythonRecords(Workload):
    key = "py-records"
    title = "Python zlib.compress, 20,000 records of ~500 B, one stream each"
    time_target = 0.60
    size_target = 1.003
    count = 20000
    script = ("import sys, zlib\n"
              "data = open(sys.argv[1], 'rb').read()\n"
              "out = bytearray()\n"
              "pos = 0\n"
              "while pos < len(data):\n"
              "    n = int.from_bytes(data[pos:pos + 4], 'big')\n"
              "    packed = zlib.compress(data[pos + 4:pos + 4 + n])\n"
              "    out += len(packed).to_bytes(4, 'big') + packed\n"
              "    pos += 4 + n\n"
              "open(sys.argv[2], 'wb').write(out)\n")

    def tools(self):
        return [self.ctx.python]

    def prepare(self):
        self.ctx.make("records.bin", lambda p: make_records(p, self.count))

    def command(self, side, rundir):
        return ([self.ctx.python, "-c", self.script, self.ctx.data("records.bin"),
                 self.output(rundir)], None, None, rundir)

    def check(self, rundir):
        try:
            got = [zlib.decompress(packed) for packed in read_length_prefixed(self.output(rundir))]
        except zlib.error as e:
            raise CheckFailed("a record does not inflate: %s" % e)
        if got != read_length_prefixed(self.ctx.data("records.bin")):
            raise CheckFailed("the records inflate to other data")


class PythonMessages(Workload):
    key = "py-messages"
    title = "Python compressobj, 100,000 messages of 50-2,000 B, a sync flush after each"
    time_target = 0.60
    size_target = 1.000
    count = 100000
    script = ("import sys, zlib\n"
              "data = open(sys.argv[1], 'rb').read()\n"
              "packer = zlib.compressobj(6)\n"
              "out = bytearray()\n"
              "pos = 0\n"
              "while pos < len(data):\n"
              "    n = int.from_bytes(data[pos:pos + 4], 'big')\n"
              "    out += packer.compress(data[pos + 4:pos + 4 + n])\n"
              "    out += packer.flush(zlib.Z_SYNC_FLUSH)\n"
              "    pos += 4 + n\n"
              "out += packer.flush()\n"
              "open(sys.argv[2], 'wb').write(out)\n")

    def tools(self):
        return [self.ctx.python]

    def prepare(self):
        self.ctx.make("messages.bin", lambda p: make_messages(p, self.count))

    def command(self, side, rundir):
        return ([self.ctx.python, "-c", self.script, self.ctx.data("messages.bin"),
                 self.output(rundir)], None, None, rundir)

    def check(self, rundir):
        sent = read_length_prefixed(self.ctx.data("messages.bin"))
        with open(self.output(rundir), "rb") as f:
            stream = f.read()
        try:
            got = zlib.decompress(stream)
        except zlib.error as e:
            raise CheckFailed("the stream does not inflate: %s" % e)
        if got != b"".join(sent):
            raise CheckFailed("the stream inflates to other data than the messages")


class PythonGzipCsv(Workload):
    key = "py-gzip-csv"
    title = "Python gzip.GzipFile, 200,000 one-line CSV writes (level 9)"
    time_target = 0.40
    size_target = 1.000
    lines = 200000
    script = ("import gzip, sys\n"
              "with open(sys.argv[1], 'rb') as lines, "
              "gzip.GzipFile(sys.argv[2], 'wb', mtime=0) as out:\n"
              "    for line in lines:\n"
              "        out.write(line)\n")

    def tools(self):
        return [self.ctx.python]

    def prepare(self):
        self.ctx.make("readings.csv", lambda p: make_csv(p, self.lines))

    def output(self, rundir):
        return os.path.join(rundir, "readings.csv.gz")

    def command(self, side, rundir):
        return ([self.ctx.python, "-c", self.script, self.ctx.data("readings.csv"),
                 self.output(rundir)], None, None, rundir)

    def check(self, rundir):
        if inflated_digest(self.output(rundir), "gzip") != self.ctx.digest_of("readings.csv"):
            raise CheckFailed("inflates to other data than the CSV file")


class ImageMagickPng(Workload):
    source = ""
    # No time stamps in the file, so that both sides and every run write the same image.
    options = ["-define", "png:exclude-chunks=date,time"]

    def tools(self):
        return ["/usr/bin/convert", "/usr/bin/identify", "/usr/bin/compare"]

    def output(self, rundir):
        return os.path.join(rundir, "image.png")

    def command(self, side, rundir):
        return (["/usr/bin/convert", self.ctx.data(self.source)] + self.options +
                [self.output(rundir)], None, None, rundir)

    def check(self, rundir):
        env = self.ctx.clean_env()
        shown = subprocess.run(["/usr/bin/identify", self.output(rundir)], env=env,
                               capture_output=True, text=True)
        if shown.returncode != 0 or " PNG 1600x1200 " not in shown.stdout:
            raise CheckFailed("identify: %s" % (shown.stdout + shown.stderr).strip())
        # The number of pixels that differ from the source: none.
        diff = subprocess.run(["/usr/bin/compare", "-metric", "AE", self.ctx.data(self.source),
                               self.output(rundir), "null:"], env=env, capture_output=True,
                              text=True)
        if diff.returncode != 0 or diff.stderr.strip() != "0":
            raise CheckFailed("compare: %s pixels differ" % diff.stderr.strip())


class PngPhoto(ImageMagickPng):
    key = "png-photo"
    title = "ImageMagick convert, 1600x1200 photo-like PNG"
    time_target = 0.40
    size_target = 1.000
    source = "photo.ppm"

    def prepare(self):
        self.ctx.make("photo.ppm", lambda p: self.ctx.run_checked([
            "/usr/bin/convert", "-size", "1600x1200", "-seed", "7", "plasma:fractal",
            "-blur", "0x1", "-seed", "11", "-attenuate", "0.4", "+noise", "Gaussian",
            "-depth", "8", "ppm:" + p]))


class PngFlat(ImageMagickPng):
    key = "png-flat"
    title = "ImageMagick convert, 1600x1200 flat drawing PNG"
    time_target = 0.85
    size_target = 1.000
    source = "drawing.ppm"

    def prepare(self):
        self.ctx.make("drawing.ppm", lambda p: self.ctx.run_checked([
            "/usr/bin/convert", "-size", "1600x1200", "xc:#f7f5ef", "-draw", flat_drawing_mvg(),
            "-depth", "8", "ppm:" + p]))


class GitWorkload(Workload):
    def tools(self):
        return ["/usr/bin/git"]

    def env(self):
        # A repository that no configuration of this machine or user reaches, with fixed
        # identities and dates so that every run makes the same commit.
        settings = {"gc.auto": "0", "init.defaultBranch": "main", "core.autocrlf": "false"}
        env = {"GIT_CONFIG_NOSYSTEM": "1", "GIT_CONFIG_GLOBAL": "/dev/null", "HOME": self.ctx.work,
               "GIT_CONFIG_COUNT": str(len(settings))}
        for role in ("AUTHOR", "COMMITTER"):
            env.update({"GIT_%s_NAME" % role: "Bench",
                        "GIT_%s_EMAIL" % role: "bench@example.invalid",
                        "GIT_%s_DATE" % role: "2024-01-01T00:00:00Z"})
        for i, (key, value) in enumerate(settings.items()):
            env["GIT_CONFIG_KEY_%d" % i] = key
            env["GIT_CONFIG_VALUE_%d" % i] = value
        return env

    def git(self, repo, *args):
        result = subprocess.run(["/usr/bin/git", "-C", repo] + list(args),
                                env=self.ctx.clean_env(self.env()), capture_output=True, text=True)
        if result.returncode != 0:
            raise CheckFailed("git %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout.strip()

    def loose_objects(self, repo):
        objects = os.path.join(repo, ".git", "objects")
        return sorted(os.path.join(objects, fan, name)
                      for fan in os.listdir(objects) if len(fan) == 2
                      for name in os.listdir(os.path.join(objects, fan)))

    def size(self, rundir):
        return sum(os.path.getsize(p) for p in self.loose_objects(self.repo(rundir)))

    def digest(self, rundir):
        h = hashlib.sha256()
        for path in self.loose_objects(self.repo(rundir)):
            h.update(path[-41:].encode())
            with open(path, "rb") as f:
                h.update(f.read())
        return h.hexdigest()

    def repo(self, rundir):
        return os.path.join(rundir, "repo")

    def fsck(self, rundir):
        self.git(self.repo(rundir), "fsck", "--full", "--strict", "--no-dangling")


class GitCommit(GitWorkload):
    key = "git-commit"
    title = "git add and commit of 3,000 small files (loose objects)"
    time_target = 0.85
    size_target = 1.003
    count = 3000
    commit = None

    def prepare(self):
        self.ctx.make("tree", lambda p: make_source_tree(p, self.count))

    def setup(self, side, rundir):
        repo = self.repo(rundir)
        shutil.copytree(self.ctx.data("tree"), repo)
        self.git(repo, "init", "-q")

    def command(self, side, rundir):
        return (["/bin/sh", "-c", "git add -A && git commit -q -m 'Add the tree'"], None, None,
                self.repo(rundir))

    def check(self, rundir):
        self.fsck(rundir)
        repo = self.repo(rundir)
        commit = self.git(repo, "rev-parse", "HEAD")
        files = self.git(repo, "ls-tree", "-r", "--name-only", "HEAD").count("\n") + 1
        if files != self.count:
            raise CheckFailed("the commit holds %d files, not %d" % (files, self.count))
        # Fixed content, names and dates: every run makes the same commit.
        if GitCommit.commit is None:
            GitCommit.commit = commit
        elif commit != GitCommit.commit:
            raise CheckFailed("commit %s, another run made %s" % (commit, GitCommit.commit))


class GitHashObject(GitWorkload):
    key = "git-hash-100M"
    title = "git hash-object -w, one 100 MiB file (mixed data)"
    time_target = 0.30
    size_target = 1.000
    warm_up = False
    object_id = None

    def prepare(self):
        self.ctx.make_corpus("mixed-100M.bin", "100M")
        h = hashlib.sha1()
        path = self.ctx.data("mixed-100M.bin")
        h.update(b"blob %d\0" % os.path.getsize(path))
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(CHUNK), b""):
                h.update(block)
        self.object_id = h.hexdigest()

    def setup(self, side, rundir):
        os.makedirs(self.repo(rundir))
        self.git(self.repo(rundir), "init", "-q")

    def command(self, side, rundir):
        return (["/usr/bin/git", "hash-object", "-w", self.ctx.data("mixed-100M.bin")], None,
                os.path.join(rundir, "id"), self.repo(rundir))

    def check(self, rundir):
        with open(os.path.join(rundir, "id")) as f:
            if f.read().strip() != self.object_id:
                raise CheckFailed("git printed another object id")
        self.fsck(rundir)  # inflates the object and hashes it again
        if len(self.loose_objects(self.repo(rundir))) != 1:
            raise CheckFailed("not one loose object")


class ZlibLoop(ZlibStreamOf):
    key = "zlib-loop"
    title = "zlib's 16 KiB deflate loop (C, -lz), 40 MiB mixed data, level 6"
    time_target = 0.30
    size_target = 1.000
    input_name = "mixed-40M.bin"

    def tools(self):
        return [self.ctx.binary("zlib_loop")]

    def prepare(self):
        self.ctx.make_corpus(self.input_name, "40M")

    def command(self, side, rundir):
        return ([self.ctx.binary("zlib_loop"), "6"], self.ctx.data(self.input_name),
                self.output(rundir), rundir)


class PythonOneShot(ZlibStreamOf):
    key = "py-compress-100M"
    title = "Python zlib.compress, 100 MiB mixed data in one call"
    time_target = 0.25
    size_target = 1.000
    warm_up = False
    input_name = "mixed-100M.bin"
    script = ("import sys, zlib\n"
              "data = open(sys.argv[1], 'rb').read()\n"
              "open(sys.argv[2], 'wb').write(zlib.compress(data))\n")

    def tools(self):
        return [self.ctx.python]

    def prepare(self):
        self.ctx.make_corpus(self.input_name, "100M")

    def command(self, side, rundir):
        return ([self.ctx.python, "-c", self.script, self.ctx.data(self.input_name),
                 self.output(rundir)], None, None, rundir)


# ---------------------------------------------------------------------------------------------
# Reading: programs that inflate. Each reads data this process wrote with the system's zlib and
# writes what it read, which the check compares with the source.


class Reading(Workload):
    size_target = None

    def size(self, rundir):
        return max(1, os.path.getsize(self.output(rundir)))


class PythonDecompress(Reading):
    key = "py-decompress-100M"
    title = "Python zlib.decompress, 100 MiB mixed data (level 6) in one call"
    time_target = 0.50
    warm_up = False
    script = ("import sys, zlib\n"
              "packed = open(sys.argv[1], 'rb').read()\n"
              "open(sys.argv[2], 'wb').write(zlib.decompress(packed))\n")

    def tools(self):
        return [self.ctx.python]

    def prepare(self):
        self.ctx.make_corpus("mixed-100M.bin", "100M")
        self.ctx.make("mixed-100M.bin.z6", lambda p: compress_file(
            self.ctx.data("mixed-100M.bin"), p, 6, zlib.MAX_WBITS))

    def command(self, side, rundir):
        return ([self.ctx.python, "-c", self.script, self.ctx.data("mixed-100M.bin.z6"),
                 self.output(rundir)], None, None, rundir)

    def check(self, rundir):
        if file_digest(self.output(rundir)) != file_digest(self.ctx.data("mixed-100M.bin")):
            raise CheckFailed("decompressed to other data")


class PythonGzipRead(Reading):
    key = "py-gzip-read"
    title = "Python gzip.open, reading 200,000 CSV lines one by one"
    time_target = 0.60
    lines = 200000
    script = ("import gzip, sys\n"
              "with gzip.open(sys.argv[1], 'rb') as lines, open(sys.argv[2], 'wb') as out:\n"
              "    for line in lines:\n"
              "        out.write(line)\n")

    def tools(self):
        return [self.ctx.python]

    def prepare(self):
        self.ctx.make("readings.csv", lambda p: make_csv(p, self.lines))
        self.ctx.make("readings.csv.gz", lambda p: compress_file(
            self.ctx.data("readings.csv"), p, 6, zlib.MAX_WBITS + 16))

    def command(self, side, rundir):
        return ([self.ctx.python, "-c", self.script, self.ctx.data("readings.csv.gz"),
                 self.output(rundir)], None, None, rundir)

    def check(self, rundir):
        if file_digest(self.output(rundir)) != file_digest(self.ctx.data("readings.csv")):
            raise CheckFailed("read other lines than the file holds")


class PngRead(Reading):
    key = "png-read"
    title = "ImageMagick convert, reading a 1600x1200 photo-like PNG"
    time_target = 0.85

    def tools(self):
        return ["/usr/bin/convert"]

    def prepare(self):
        PngPhoto(self.ctx).prepare()
        self.ctx.make("photo.png", lambda p: self.ctx.run_checked([
            "/usr/bin/convert", self.ctx.data("photo.ppm"), "-define",
            "png:exclude-chunks=date,time", "png:" + p]))

    def command(self, side, rundir):
        return (["/usr/bin/convert", self.ctx.data("photo.png"), "ppm:" + self.output(rundir)],
                None, None, rundir)

    def check(self, rundir):
        if file_digest(self.output(rundir)) != file_digest(self.ctx.data("photo.ppm")):
            raise CheckFailed("read other pixels than the source image")


class GitReading(GitWorkload, Reading):
    """A repository of 3,000 small files and 100 commits, packed, read by git."""
    count = 3000
    commits = 100

    def size(self, rundir):
        return Reading.size(self, rundir)

    def prepare(self):
        self.ctx.make("tree", lambda p: make_source_tree(p, self.count))
        self.ctx.make("history", self.make_history)

    def make_history(self, repo):
        shutil.copytree(self.ctx.data("tree"), repo)
        self.git(repo, "init", "-q")
        self.git(repo, "add", "-A")
        self.git(repo, "commit", "-q", "-m", "Commit 0")
        rng = Lcg(5)
        files = sorted(os.path.relpath(p, repo) for p in regular_files(
            repo, lambda name: True) if "/.git/" not in p)
        for commit in range(1, self.commits):
            for _ in range(30):
                with open(os.path.join(repo, files[rng.below(len(files))]), "a") as f:
                    f.write(sentence(rng, 40 + rng.below(40)) + "\n")
            self.git(repo, "commit", "-q", "-a", "-m", "Commit %d" % commit)
        self.git(repo, "repack", "-q", "-a", "-d")

    def repo(self, rundir):
        return self.ctx.data("history")


class GitCatFile(GitReading):
    key = "git-cat-file"
    title = "git cat-file --batch of every object, 3,000 files and 100 commits, packed"
    time_target = 0.80

    def command(self, side, rundir):
        return (["/usr/bin/git", "cat-file", "--batch-all-objects", "--batch"], None,
                self.output(rundir), self.repo(rundir))

    def check(self, rundir):
        expected = self.ctx.data("history.objects")
        if not os.path.exists(expected):
            with open(expected, "w") as f:
                f.write(self.git(self.repo(rundir), "cat-file", "--batch-all-objects",
                                 "--batch-check"))
        with open(expected) as f:
            count = f.read().count("\n") + 1
        with open(self.output(rundir), "rb") as f:
            listed = sum(1 for line in f if len(line.split(b" ")) == 3 and line.index(b" ") == 40)
        if listed < count:
            raise CheckFailed("read %d objects of %d" % (listed, count))


class GitFsck(GitReading):
    key = "git-fsck"
    title = "git fsck --full --strict, 3,000 files and 100 commits, packed"
    time_target = 1.00

    def command(self, side, rundir):
        return (["/usr/bin/git", "fsck", "--full", "--strict", "--no-dangling"], None,
                self.output(rundir), self.repo(rundir))

    def check(self, rundir):
        pass  # git fsck fails the run when any object does not read back


def compress_file(source, path, level, window_bits):
    """SOURCE deflated by this process's zlib (the system's) into PATH."""
    packer = zlib.compressobj(level, zlib.DEFLATED, window_bits)
    with open(source, "rb") as f, open(path, "wb") as out:
        for block in iter(lambda: f.read(CHUNK), b""):
            out.write(packer.compress(block))
        out.write(packer.flush())


class VmzipAgainstPigz(ZlibStreamOf):
    time_target = 0.45  # 0.30 at level 1, set below
    size_target = 1.000
    peak_target_mib = 64
    preload = False
    warm_up = False

    def __init__(self, ctx, level):
        super().__init__(ctx)
        self.level = level
        if level == 1:
            self.time_target = 0.30
        self.input_name = ctx.real_file()
        self.key = "vmzip-%d" % level
        self.title = "vmzip -%d -p 2 against pigz -%d -p 2 -z, %d MiB of this machine's files" % (
            level, level, ctx.real_mib)

    def tools(self):
        return ["/usr/bin/pigz", self.ctx.binary("vmzip")]

    def prepare(self):
        self.ctx.make_real_file()

    def command(self, side, rundir):
        if side == "base":
            argv = ["/usr/bin/pigz", "-%d" % self.level, "-p", "2", "-z", "-c"]
        else:
            argv = [self.ctx.binary("vmzip"), "-%d" % self.level, "-p", "2", "-q", "-c"]
        return (argv + [self.ctx.data(self.input_name)], None, self.output(rundir), rundir)


# ---------------------------------------------------------------------------------------------
# Running


class Context:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.work = os.path.abspath(args.work or os.path.join(self.build, "programs-work"))
        self.data_dir = os.path.join(self.work, "data-v%d" % DATA_VERSION)
        self.python = args.python
        self.real_mib = args.real_mib
        self.velmor_run = os.path.abspath(args.velmor_run or self.binary("velmor-run"))
        self.digests = {}
        self.real_sources = None
        os.makedirs(self.data_dir, exist_ok=True)

    def binary(self, name):
        return os.path.join(self.build, "bin", name)

    def data(self, name):
        return os.path.join(self.data_dir, name)

    def clean_env(self, extra=None):
        """This environment without any preload or Velmor setting, in the C locale."""
        env = {k: v for k, v in os.environ.items()
               if k != "LD_PRELOAD" and not k.startswith("VELMOR_")}
        env["LC_ALL"] = "C"
        env.update(extra or {})
        return env

    def run_checked(self, argv, **kwargs):
        result = subprocess.run(argv, env=self.clean_env(), capture_output=True, text=True,
                                **kwargs)
        if result.returncode != 0:
            raise SystemExit("compare.py: %s failed: %s" % (argv[0], result.stderr.strip()))

    def make(self, name, writer):
        """Makes data file NAME once with writer(path), through a temporary name."""
        path = self.data(name)
        if os.path.exists(path):
            return
        temporary = path + ".part"
        if os.path.isdir(temporary):
            shutil.rmtree(temporary)
        elif os.path.exists(temporary):
            os.remove(temporary)
        print("  making %s" % name, flush=True)
        writer(temporary)
        os.rename(temporary, path)

    def make_corpus(self, name, size):
        self.make(name, lambda p: self.run_checked([self.binary("velmor_make_corpus"), "mixed",
                                                    size, p, "1"]))

    def real_file(self):
        return "real-%dM.bin" % self.real_mib

    def make_real_file(self):
        name = self.real_file()
        if self.real_sources is None:
            sources_file = self.data(name + ".json")
            self.make(name, lambda p: self._write_real(p, sources_file))
            with open(sources_file) as f:
                self.real_sources = json.load(f)

    def _write_real(self, path, sources_file):
        taken = make_real_file(path, self.real_mib * MiB)
        with open(sources_file, "w") as f:
            json.dump(taken, f)

    def digest_of(self, name):
        """SHA-256 and length of a data file, as inflated_digest answers them."""
        if name not in self.digests:
            h = hashlib.sha256()
            with open(self.data(name), "rb") as f:
                for block in iter(lambda: f.read(CHUNK), b""):
                    h.update(block)
            self.digests[name] = (h.hexdigest(), os.path.getsize(self.data(name)))
        return self.digests[name]


class Run:
    def __init__(self, seconds, cpu_seconds, peak_kib, size, digest):
        self.seconds, self.cpu_seconds, self.peak_kib = seconds, cpu_seconds, peak_kib
        self.size, self.digest = size, digest


def run_once(ctx, workload, side, rundir):
    shutil.rmtree(rundir, ignore_errors=True)
    os.makedirs(rundir)
    workload.setup(side, rundir)
    argv, stdin_path, stdout_path, cwd = workload.command(side, rundir)
    if side == "velmor" and workload.preload:
        argv = [ctx.velmor_run] + (["-p", str(ctx.args.threads)] if ctx.args.threads else []) + argv
    peak_file = os.path.join(rundir, ".peak")
    argv = ["/usr/bin/time", "-f", "%M %U %S", "-o", peak_file] + argv
    env = ctx.clean_env(workload.env())
    with open(stdin_path or os.devnull, "rb") as stdin, \
            open(stdout_path or os.devnull, "wb") as stdout:
        start = time.perf_counter()
        # A session of its own, so that a run past the time allowed ends with all it started.
        process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin, stdout=stdout,
                                   stderr=subprocess.PIPE, start_new_session=True)
        try:
            _, errors = process.communicate(timeout=ctx.args.timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise CheckFailed("still running after %.0f s" % ctx.args.timeout)
        seconds = time.perf_counter() - start
    if process.returncode != 0:
        raise CheckFailed("exit status %d: %s" % (
            process.returncode, errors.decode(errors="replace").strip()[-300:]))
    with open(peak_file) as f:
        # The last line; GNU time puts a note on an earlier one when the program fails.
        peak, user, system = f.read().splitlines()[-1].split()
    workload.check(rundir)
    return Run(seconds, float(user) + float(system), int(peak), workload.size(rundir),
               workload.digest(rundir))


def measure(ctx, workload):
    """Paired runs in alternating order; answers the row of the table."""
    runs = {"base": [], "velmor": []}
    problem = None
    if workload.warm_up:
        try:
            run_once(ctx, workload, "base", os.path.join(ctx.work, "runs", workload.key, "base"))
        except CheckFailed as e:
            problem = "base: %s" % e
    for rep in range(0 if problem else ctx.args.runs):
        order = ("base", "velmor") if rep % 2 == 0 else ("velmor", "base")
        for side in order:
            rundir = os.path.join(ctx.work, "runs", workload.key, side)
            try:
                runs[side].append(run_once(ctx, workload, side, rundir))
            except CheckFailed as e:
                problem = "%s: %s" % (side, e)
                break
        if problem:
            break
    if not ctx.args.keep:
        shutil.rmtree(os.path.join(ctx.work, "runs", workload.key), ignore_errors=True)
    row = {"key": workload.key, "title": workload.title, "runs": len(runs["velmor"]),
           "time_target": workload.time_target, "size_target": workload.size_target,
           "same_bytes_required": workload.same_bytes, "peak_target_mib": workload.peak_target_mib,
           "problem": problem}
    pairs = min(len(runs["base"]), len(runs["velmor"]))
    if problem or pairs == 0:
        row["result"] = "FAIL"
        return row
    base, velmor = runs["base"][:pairs], runs["velmor"][:pairs]
    row.update({
        "base_s": statistics.median(r.seconds for r in base),
        "velmor_s": statistics.median(r.seconds for r in velmor),
        "time_ratio": statistics.median(v.seconds / b.seconds for b, v in zip(base, velmor)),
        "base_bytes": int(statistics.median(r.size for r in base)),
        "velmor_bytes": int(statistics.median(r.size for r in velmor)),
        # Processor time over wall time: how many cores the program kept busy.
        "base_cores": statistics.median(r.cpu_seconds / r.seconds for r in base),
        "velmor_cores": statistics.median(r.cpu_seconds / r.seconds for r in velmor),
        "base_peak_mib": statistics.median(r.peak_kib for r in base) / 1024,
        "velmor_peak_mib": statistics.median(r.peak_kib for r in velmor) / 1024,
        "same_bytes": all(v.digest == base[0].digest for v in velmor) if workload.preload else None,
    })
    row["size_ratio"] = row["velmor_bytes"] / row["base_bytes"]
    missed = []
    if row["time_ratio"] > workload.time_target:
        missed.append("time")
    if workload.same_bytes and not row["same_bytes"]:
        missed.append("bytes")
    if workload.size_target is not None and row["size_ratio"] > workload.size_target:
        missed.append("size")
    if workload.peak_target_mib is not None and row["velmor_peak_mib"] > workload.peak_target_mib:
        missed.append("memory")
    row["result"] = "PASS" if not missed else "MISS (%s)" % ", ".join(missed)
    return row


def size_target_text(row):
    if row["same_bytes_required"]:
        return "same bytes"
    return "<= %.3f" % row["size_target"] if row["size_target"] is not None else ""


def table(rows):
    lines = ["| workload | baseline s | Velmor s | time ratio | target | size ratio | target | "
             "same bytes | cores used (base / Velmor) | peak MiB (base / Velmor) | result |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        if "time_ratio" not in row:
            lines.append("| %s | | | | <= %.2f | | %s | | | | **FAIL**: %s |" % (
                row["title"], row["time_target"], size_target_text(row), row["problem"]))
            continue
        same = {True: "yes", False: "no", None: "-"}[row["same_bytes"]]
        peak = "%.1f / %.1f" % (row["base_peak_mib"], row["velmor_peak_mib"])
        if row["peak_target_mib"] is not None:
            peak += " (<= %d)" % row["peak_target_mib"]
        cores = "%.2f / %.2f" % (row["base_cores"], row["velmor_cores"])
        lines.append("| %s | %.3f | %.3f | %.3f | <= %.2f | %.4f | %s | %s | %s | %s | %s |" % (
            row["title"], row["base_s"], row["velmor_s"], row["time_ratio"], row["time_target"],
            row["size_ratio"], size_target_text(row), same, cores, peak, row["result"]))
    return "\n".join(lines)


CSV_COLUMNS = ["key", "base_s", "velmor_s", "time_ratio", "time_target", "base_bytes",
               "velmor_bytes", "size_ratio", "size_target", "same_bytes", "base_peak_mib",
               "velmor_peak_mib", "peak_target_mib", "runs", "result", "base_cores",
               "velmor_cores"]


def write_csv(path, rows):
    with open(path, "w") as f:
        f.write(",".join(CSV_COLUMNS) + "\n")
        for row in rows:
            values = []
            for column in CSV_COLUMNS:
                value = row.get(column)
                if column == "size_target" and row["same_bytes_required"]:
                    value = 1.0
                if value is None:
                    values.append("")
                elif isinstance(value, bool):
                    values.append("yes" if value else "no")
                elif isinstance(value, float):
                    values.append("%.6g" % value)
                else:
                    values.append(str(value).replace(",", ";"))
            f.write(",".join(values) + "\n")


def machine_line(ctx):
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    cpu = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    version = subprocess.run([ctx.velmor_run, "--version"], capture_output=True,
                             text=True).stdout.strip()
    # The sources the build was made from, when it is a build of this tree.
    source = ""
    if (ctx.build + os.sep).startswith(ROOT + os.sep):
        head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True).stdout.strip()
        changed = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--",
                                  "Compression/Orandel", "cmake", "CMakeLists.txt"],
                                 capture_output=True, text=True).stdout
        if head:
            source = " built from %s%s" % (
                head, " with uncommitted changes to the library" if changed else "")
    threads = ctx.args.threads or "one per processor"
    return ("%s, %d cores (%s), load %s at the start; %s%s, workers: %s; %d paired runs, "
            "medians" % (platform.platform(terse=True), os.cpu_count(), cpu, load, version,
                         source, threads, ctx.args.runs))


def workloads(ctx):
    return [PythonRecords(ctx), PythonMessages(ctx), PythonGzipCsv(ctx), PngPhoto(ctx), PngFlat(ctx), GitCommit(ctx),
            ZlibLoop(ctx), PythonOneShot(ctx), GitHashObject(ctx),
            VmzipAgainstPigz(ctx, 1), VmzipAgainstPigz(ctx, 6), VmzipAgainstPigz(ctx, 9),
            PythonDecompress(ctx), PythonGzipRead(ctx), PngRead(ctx), GitCatFile(ctx),
            GitFsck(ctx)]


def preloaded_here():
    """Whether this process runs with one of the libraries preloaded (velmor-run preloads the
    drop-in zlib, libvelmor-zlib)."""
    with open("/proc/self/maps") as f:
        maps = f.read()
    return "libVelmor" in maps or "libvelmor-zlib" in maps


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"),
                        help="build folder with bin/velmor-run, vmzip, zlib_loop and "
                             "velmor_make_corpus (default: build-release)")
    parser.add_argument("--velmor-run", help="another velmor-run, e.g. an installed one")
    parser.add_argument("--runs", type=int, default=3, help="paired runs per workload (3)")
    parser.add_argument("--threads", type=int, help="velmor-run -p N (default: its own default)")
    parser.add_argument("--only", help="comma-separated workload keys (see --list)")
    parser.add_argument("--list", action="store_true", help="list the workloads and stop")
    parser.add_argument("--real-mib", type=int, default=64,
                        help="size of the file of this machine's files for vmzip and pigz (64)")
    parser.add_argument("--python", default="/usr/bin/python3",
                        help="the Python that runs the Python workloads (the system's)")
    parser.add_argument("--work", help="data and run folders (default: BUILD/programs-work)")
    parser.add_argument("--out", default=os.path.join(ROOT, "benchmarks", "results"),
                        help="where programs.csv, programs.md and programs.png go")
    parser.add_argument("--timeout", type=float, default=600, help="seconds allowed per run")
    parser.add_argument("--keep", action="store_true", help="keep the last runs' outputs")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.threads is not None and not 1 <= args.threads <= 64:
        parser.error("--threads must be from 1 to 64")

    ctx = Context(args)
    chosen = workloads(ctx)
    if args.list:
        for w in chosen:
            print("%-18s %s" % (w.key, w.title))
        return 0
    if args.only:
        keys = args.only.split(",")
        unknown = set(keys) - {w.key for w in chosen}
        if unknown:
            parser.error("unknown workload %s (see --list)" % ", ".join(sorted(unknown)))
        chosen = [w for w in chosen if w.key in keys]
    if preloaded_here():
        raise SystemExit("compare.py: run it without the library preloaded; it checks the outputs "
                         "with the system's zlib")
    for path in [ctx.velmor_run, ctx.binary("velmor_make_corpus"), "/usr/bin/time"]:
        if not os.access(path, os.X_OK):
            raise SystemExit("compare.py: %s is missing (build velmor-run, velmor_make_corpus "
                             "and zlib_loop, or run scripts/benchmark.sh --programs)" % path)

    started = datetime.datetime.now()
    print("Programs on the system's zlib, as they are and through velmor-run")
    machine = machine_line(ctx)
    print(machine)
    print("data and runs in %s" % ctx.work, flush=True)
    rows = []
    for workload in chosen:
        missing = [t for t in workload.tools() if not os.access(t, os.X_OK)]
        if missing:
            print("skip %s: %s not found (scripts/install-deps.sh installs the packages)"
                  % (workload.key, ", ".join(missing)))
            continue
        workload.prepare()
        for name in workload.inputs():
            ctx.digest_of(name)
        print("%-18s " % workload.key, end="", flush=True)
        row = measure(ctx, workload)
        rows.append(row)
        if "time_ratio" in row:
            print("time %.3f  size %.4f  %s" % (row["time_ratio"], row["size_ratio"],
                                                 row["result"]))
        else:
            print("FAIL: %s" % row["problem"])

    date = started.strftime("%Y-%m-%d")
    header = ["Figures from the run of %s: %s." % (date, machine), ""]
    if ctx.real_sources:
        header.append("The vmzip rows' file: %d MiB of this machine's files (%s)." % (
            ctx.real_mib, ", ".join("%d %s" % (n, k) for k, n in ctx.real_sources.items())))
        header.append("")
    text = "\n".join(header + [table(rows)]) + "\n"
    print()
    print(text)
    os.makedirs(args.out, exist_ok=True)
    write_csv(os.path.join(args.out, "programs.csv"), rows)
    with open(os.path.join(args.out, "programs.md"), "w") as f:
        f.write(text)
    if shutil.which("gnuplot"):
        subprocess.run(["gnuplot", "-e", "dir='%s'" % args.out, os.path.join(HERE, "plot.gp")],
                       check=False)
        print("chart: %s" % os.path.join(args.out, "programs.png"))
    print("took %.0f s" % (datetime.datetime.now() - started).total_seconds())
    return 1 if any(row["result"] == "FAIL" for row in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
