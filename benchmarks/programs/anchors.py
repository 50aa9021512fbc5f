#!/usr/bin/python3
"""The deflate core against the anchors: zlib (pigz), libdeflate and igzip, whole processes.

  benchmarks/programs/anchors.py [--build DIR] [--runs N] [--size BYTES] [--out DIR]

Compresses one corpus of this machine's own files (C headers, shared libraries, documentation;
100,000,000 bytes, made once into BUILD/anchors-corpus.bin) at levels 1, 6 and 9 with:

  pigz -p 1 -z and pigz -p 2 -z   zlib's deflate (zlib streams)
  libdeflate-gzip -k -c           libdeflate, one thread (gzip)
  igzip                           ISA-L, levels 0-3 only: -1 at level 1, -3 at levels 6 and 9;
                                  with -T 2 as well when this igzip compresses on threads (gzip)
  vmzip -p 1 and -p 2             the library, with VELMOR_CORE=fast and VELMOR_CORE=zlib

and, for the one-thread core targets, Python's zlib.compress(corpus, level) as it is and through
velmor-run -p 1 (VELMOR_THREADS=1) with either core. Every run is a whole process under GNU time;
all rows run in one sitting, round after round, and the figures are medians of the rounds. Every
output is inflated by this process (zlib or gzip module) and compared with the corpus: an output
that does not restore the corpus is an error (the row shows FAIL, the exit status is 1).

Prints the tables and writes anchors.md and the chart anchors.png (gnuplot) into the results folder.
"""
import argparse
import datetime
import glob
import gzip
import hashlib
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

# From the programs benchmark beside this one.
from compare import CheckFailed, inflated_digest, multiarch, regular_files

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS_VERSION = 1  # raise when the corpus recipe changes, so that a cached corpus is made again
DEFAULT_SIZE = 100_000_000
MAX_PER_FILE = 2 << 20  # no single file (libLLVM is 110 MB) may fill its source's share
CHUNK = 1 << 20
LEVELS = (1, 6, 9)
PYTHON = "/usr/bin/python3"  # the system's Python, whose zlib module velmor-run can replace
COMPRESSED_SUFFIXES = (".bz2", ".xz", ".zst", ".lz", ".lzma", ".zip", ".jar", ".png", ".gif",
                       ".jpg", ".jpeg", ".webp", ".woff", ".woff2", ".pdf", ".Z")


# ---------------------------------------------------------------------------------------------
# The corpus: this machine's files in sorted path order, a share of the size from each source.


def is_documentation(name):
    return not name.endswith(COMPRESSED_SUFFIXES)


def corpus_sources(size):
    """(name, files, share of SIZE): headers and libraries a third each, documentation the rest,
    half from /usr/share/doc and half from /usr/share/man (which sorts after it, and would
    otherwise never be reached)."""
    third = size // 3
    sixth = (size - 2 * third) // 2
    return [
        ("headers", regular_files("/usr/include", lambda n: n.endswith(".h")), third),
        ("libraries", regular_files("/usr/lib/" + multiarch(), lambda n: ".so" in n,
                                    recursive=False), third),
        ("doc", regular_files("/usr/share/doc", is_documentation), sixth),
        ("man", regular_files("/usr/share/man", is_documentation), size - 2 * third - sixth),
    ]


def file_contents(path, limit):
    """At most LIMIT bytes of the file, inflated first when it is gzip'd (most manual pages)."""
    try:
        if path.endswith(".gz"):
            with gzip.open(path, "rb") as f:
                return f.read(limit)
        with open(path, "rb") as f:
            return f.read(limit)
    except (OSError, EOFError, zlib.error):
        return b""  # unreadable or damaged: left out, as a missing file would be


def write_corpus(path, size):
    """Writes SIZE bytes to PATH; answers how many files each source gave."""
    counts = {}
    with open(path, "wb") as out:
        for name, files, share in corpus_sources(size):
            counts[name] = 0
            for source in files:
                if share == 0:
                    break
                data = file_contents(source, min(MAX_PER_FILE, share))
                out.write(data)
                share -= len(data)
                counts[name] += 1 if data else 0
            if share:
                raise SystemExit("anchors.py: this machine has too few %s files" % name)
    return counts


def corpus(build, size, remake):
    """The cached corpus of SIZE bytes and what it holds, made first if needed."""
    suffix = "" if size == DEFAULT_SIZE else "-%d" % size
    path = os.path.join(build, "anchors-corpus%s.bin" % suffix)
    manifest_path = path[:-len(".bin")] + ".json"
    manifest = None
    if os.path.exists(path) and os.path.exists(manifest_path) and not remake:
        with open(manifest_path) as f:
            manifest = json.load(f)
        if manifest.get("version") != CORPUS_VERSION or os.path.getsize(path) != size:
            manifest = None
    if manifest is None:
        print("making the corpus %s ..." % path, flush=True)
        counts = write_corpus(path + ".part", size)
        os.replace(path + ".part", path)
        manifest = {"version": CORPUS_VERSION, "size": size, "files": counts,
                    "sha256": file_digest(path)[0]}
        with open(manifest_path, "w") as f:
            json.dump(manifest, f)
    return path, manifest


# ---------------------------------------------------------------------------------------------
# Checking outputs


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(CHUNK), b""):
            h.update(block)
    return h.hexdigest(), os.path.getsize(path)


# Outputs are checked as compare.py checks them: a damaged, incomplete or trailing stream fails.
DIGESTS = {"zlib": lambda path: inflated_digest(path, "zlib"),
           "gzip": lambda path: inflated_digest(path, "gzip")}


# ---------------------------------------------------------------------------------------------
# What runs: one row of a table, the same command at each round.


class Row:
    """A command that compresses the corpus at one level, into a zlib stream or a gzip file."""

    def __init__(self, table, level, program, threads, argv, wrapper, env=None, core=""):
        self.table, self.level, self.program, self.threads = table, level, program, threads
        self.argv, self.wrapper, self.env, self.core = argv, wrapper, env or {}, core
        self.runs = []
        self.problem = None

    def label(self):
        return self.program + (", VELMOR_CORE=%s" % self.core if self.core else "")

    def short_label(self):
        return self.program + (" %s" % self.core if self.core else "")


class PythonRow(Row):
    """Python's zlib.compress of the whole corpus in one call, timed inside the process too."""
    script = ("import sys, time, zlib\n"
              "data = open(sys.argv[1], 'rb').read()\n"
              "start = time.perf_counter()\n"
              "packed = zlib.compress(data, int(sys.argv[3]))\n"
              "seconds = time.perf_counter() - start\n"
              "open(sys.argv[2], 'wb').write(packed)\n"
              "loaded = 'libvelmor' in open('/proc/self/maps').read().lower()\n"
              "print(seconds, loaded)\n")

    def __init__(self, level, corpus_path, velmor_run=None, core=""):
        prefix = [velmor_run, "-p", "1"] if velmor_run else []
        program = "velmor-run -p 1 python3" if velmor_run else "python3"
        super().__init__("core", level, program, 1,
                         prefix + [PYTHON, "-c", self.script, corpus_path, "{out}", str(level)],
                         "zlib", {"VELMOR_CORE": core} if core else {}, core)
        self.preloaded = bool(velmor_run)


class Run:
    def __init__(self, seconds, peak_kib, cpu_seconds, size, inner_seconds=None):
        self.seconds, self.peak_kib, self.cpu_seconds = seconds, peak_kib, cpu_seconds
        self.size, self.inner_seconds = size, inner_seconds


def clean_env(extra):
    """This environment without any preload or Velmor setting, in the C locale, plus EXTRA."""
    env = {k: v for k, v in os.environ.items()
           if k != "LD_PRELOAD" and not k.startswith("VELMOR_")}
    env["LC_ALL"] = "C"
    env.update(extra)
    return env


def run_once(row, out_path, timeout):
    """Runs ROW's command once under GNU time; answers its Run. Raises CheckFailed."""
    times_path = out_path + ".time"
    argv = [a.replace("{out}", out_path) for a in row.argv]
    argv = ["/usr/bin/time", "-f", "%e %M %U %S", "-o", times_path] + argv
    python = isinstance(row, PythonRow)
    with open(os.devnull if python else out_path, "wb") as stdout_file:
        start = time.perf_counter()
        try:
            process = subprocess.run(argv, env=clean_env(row.env), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE if python else stdout_file,
                                     stderr=subprocess.PIPE, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise CheckFailed("still running after %.0f s" % timeout)
        seconds = time.perf_counter() - start
    if process.returncode != 0:
        raise CheckFailed("exit status %d: %s" % (
            process.returncode, process.stderr.decode(errors="replace").strip()[-300:]))
    with open(times_path) as f:
        # The last line; GNU time puts a note on an earlier one when the program fails.
        _, peak, user, system = f.read().splitlines()[-1].split()
    inner = None
    if python:
        inner_text, loaded = process.stdout.decode().split()
        if (loaded == "True") != row.preloaded:
            raise CheckFailed("the library was %sloaded" % ("not " if row.preloaded else ""))
        inner = float(inner_text)
    return Run(seconds, int(peak), float(user) + float(system), os.path.getsize(out_path), inner)


def measure_round(rows, work, expected, timeout):
    """One run of every row still without a problem; each output checked, then removed."""
    for row in rows:
        if row.problem:
            continue
        out_path = os.path.join(work, "out")
        print("  level %d  %-34s " % (row.level, row.label()), end="", flush=True)
        try:
            run = run_once(row, out_path, timeout)
            if DIGESTS[row.wrapper](out_path) != expected:
                raise CheckFailed("restores other data than the corpus")
            row.runs.append(run)
            print("%8.3f s  %11d bytes" % (run.seconds, run.size), flush=True)
        except CheckFailed as e:
            row.problem = str(e)
            print("FAIL: %s" % e, flush=True)
        finally:
            for path in (out_path, out_path + ".time"):
                if os.path.exists(path):
                    os.remove(path)


# ---------------------------------------------------------------------------------------------
# The programs


def igzip_threads(corpus_path, timeout):
    """Whether `igzip -T 2` keeps more than one core busy here (Debian's may be built without
    threads, and then accepts -T silently); answers (yes or no, cores it used)."""
    row = Row("probe", 1, "igzip", 2, ["igzip", "-1", "-T", "2", "-c", corpus_path], "gzip")
    with tempfile.TemporaryDirectory() as work:
        try:
            run = run_once(row, os.path.join(work, "out"), timeout)
        except CheckFailed:
            return False, 0.0
    cores = run.cpu_seconds / run.seconds
    return cores > 1.2, cores


def igzip_level(level):
    """igzip has levels 0 to 3: its fastest (1) at level 1, its strongest (3) at 6 and 9."""
    return 1 if level == 1 else 3


def anchor_rows(level, corpus_path, vmzip, igzip_threaded):
    rows = [
        Row("anchors", level, "pigz -p 1 -z", 1,
            ["pigz", "-%d" % level, "-p", "1", "-z", "-c", corpus_path], "zlib"),
        Row("anchors", level, "pigz -p 2 -z", 2,
            ["pigz", "-%d" % level, "-p", "2", "-z", "-c", corpus_path], "zlib"),
        Row("anchors", level, "libdeflate-gzip -%d" % level, 1,
            ["libdeflate-gzip", "-%d" % level, "-k", "-c", corpus_path], "gzip"),
    ]
    igzip = "-%d" % igzip_level(level)
    rows.append(Row("anchors", level, "igzip %s" % igzip, 1, ["igzip", igzip, "-c", corpus_path],
                    "gzip"))
    if igzip_threaded:
        rows.append(Row("anchors", level, "igzip %s -T 2" % igzip, 2,
                        ["igzip", igzip, "-T", "2", "-c", corpus_path], "gzip"))
    for threads in (1, 2):
        for core in ("fast", "zlib"):
            rows.append(Row("anchors", level, "vmzip -p %d" % threads, threads,
                            [vmzip, "-%d" % level, "-p", str(threads), "-c", corpus_path],
                            "zlib", {"VELMOR_CORE": core}, core))
    return rows


def core_rows(level, corpus_path, velmor_run):
    return [PythonRow(level, corpus_path),
            PythonRow(level, corpus_path, velmor_run, "fast"),
            PythonRow(level, corpus_path, velmor_run, "zlib")]


# ---------------------------------------------------------------------------------------------
# Tables and chart


def median(row, field):
    return statistics.median(getattr(run, field) for run in row.runs)


def reference(rows, row, program):
    """The row of PROGRAM at ROW's level and in ROW's table, if it has figures."""
    return next((r for r in rows if r.level == row.level and r.table == row.table
                 and r.program == program and r.runs and not r.problem), None)


def ratio(value, row, field, form):
    """VALUE over ROW's median FIELD, or a dash without ROW."""
    return form % (value / median(row, field)) if row else "-"


def markdown_row(cells):
    return "| " + " | ".join(cells) + " |"


def markdown_table(header, body):
    return "\n".join([markdown_row(header), markdown_row(["---"] * len(header))] +
                     [markdown_row(cells) for cells in body])


def failed_cells(row, leading, width):
    """A row without figures: its LEADING cells, then why, then empty cells up to WIDTH."""
    cells = leading + ["**FAIL**: %s" % (row.problem or "no runs")]
    return cells + [""] * (width - len(cells))


ANCHORS_HEADER = ["level", "program", "threads", "time (s)", "MB/s", "output bytes",
                  "output / input", "size vs zlib", "time vs zlib", "peak MiB", "cores used"]


def anchors_cells(rows, row, size):
    leading = [str(row.level), row.label(), str(row.threads)]
    if row.problem or not row.runs:
        return failed_cells(row, leading, len(ANCHORS_HEADER))
    zlib_row = reference(rows, row, "pigz -p 1 -z")
    seconds, output = median(row, "seconds"), median(row, "size")
    return leading + [
        "%.3f" % seconds, "%.1f" % (size / 1e6 / seconds), "%d" % output,
        "%.4f" % (output / size), ratio(output, zlib_row, "size", "%.4f"),
        ratio(seconds, zlib_row, "seconds", "%.3f"),
        "%.1f" % (median(row, "peak_kib") / 1024),
        "%.2f" % (median(row, "cpu_seconds") / seconds)]


CORE_HEADER = ["level", "run", "zlib.compress (s)", "MB/s", "time vs python3",
               "whole process (s)", "output bytes", "size vs python3", "peak MiB"]


def core_cells(rows, row, size):
    leading = [str(row.level), row.label()]
    if row.problem or not row.runs:
        return failed_cells(row, leading, len(CORE_HEADER))
    plain = reference(rows, row, "python3")
    inner, output = median(row, "inner_seconds"), median(row, "size")
    return leading + [
        "%.3f" % inner, "%.1f" % (size / 1e6 / inner),
        ratio(inner, plain, "inner_seconds", "%.3f"), "%.3f" % median(row, "seconds"),
        "%d" % output, ratio(output, plain, "size", "%.4f"),
        "%.1f" % (median(row, "peak_kib") / 1024)]


def anchors_table(rows, size):
    return markdown_table(ANCHORS_HEADER, [anchors_cells(rows, r, size) for r in rows])


def core_table(rows, size):
    return markdown_table(CORE_HEADER, [core_cells(rows, r, size) for r in rows])


# Per program family one colour: zlib grey, libdeflate blue, igzip orange, vmzip green (its zlib
# core lighter).
COLOURS = {"pigz": 0x718096, "libdeflate-gzip": 0x3182ce, "igzip": 0xdd6b20,
           "vmzip fast": 0x2f855a, "vmzip zlib": 0x9ae6b4}

CHART = """
set terminal pngcairo size 1500,620 font ',10'
set output '%(png)s'
set style fill solid 0.85 border -1
set boxwidth 0.75
set grid ytics
set key off
set xtics rotate by -40 left noenhanced
set bmargin 9
set multiplot layout 1,3 title '%(title)s' noenhanced
do for [i=0:2] {
    set autoscale xy  # stats counts only the points within the current ranges
    stats '%(data)s' index i using 4 nooutput
    set yrange [0:STATS_max * 1.15]
    set xrange [-0.6:STATS_records - 0.4]
    set title sprintf('level %%d: wall time (s), lower is faster', word('%(levels)s', i + 1) + 0)
    plot '%(data)s' index i using 0:4:5:xtic(3) with boxes lc rgb variable, \\
         '' index i using 0:4:(sprintf('%%.2f', $4)) with labels offset 0,0.6
}
unset multiplot
"""


def colour(row):
    family = row.program.split()[0]
    return COLOURS.get("%s %s" % (family, row.core) if row.core else family, 0x000000)


def write_chart(rows, png, title, work):
    """anchors.png: one panel per level, a bar per program, each panel on its own scale."""
    if not shutil.which("gnuplot"):
        print("no gnuplot: chart not drawn")
        return
    data = os.path.join(work, "anchors-chart.dat")
    with open(data, "w") as f:
        for level in LEVELS:
            for i, row in enumerate(r for r in rows if r.level == level and r.runs):
                f.write('%d %d "%s" %.4f %d\n' % (i, level, row.short_label(),
                                                  median(row, "seconds"), colour(row)))
            f.write("\n\n")
    # A single-quoted gnuplot string writes a quote as two.
    script = CHART % {"png": png, "data": data, "title": title.replace("'", "''"),
                      "levels": " ".join(str(level) for level in LEVELS)}
    subprocess.run(["gnuplot"], input=script, text=True, check=False)


# ---------------------------------------------------------------------------------------------
# The run


def first_line(argv):
    try:
        result = subprocess.run(argv, capture_output=True, text=True)
    except OSError:
        return "?"
    return ((result.stdout or result.stderr).strip().splitlines() or ["?"])[0]


def build_source(build):
    """The commit the build was made from, when the build folder is in this tree."""
    if not (build + os.sep).startswith(ROOT + os.sep):
        return ""
    head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                          capture_output=True, text=True).stdout.strip()
    changed = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--",
                              "Compression/Orandel", "cmake", "CMakeLists.txt"],
                             capture_output=True, text=True).stdout
    return "%s%s" % (head, " with uncommitted changes to the library" if changed else "")


def build_stamp(build):
    """The newest change time of the programs and libraries measured: a build made during the
    run (others may build in the same folder) shows as a different stamp at the end."""
    paths = [os.path.join(build, "bin", "vmzip")]
    paths += glob.glob(os.path.join(build, "Compression", "**", "*.so*"), recursive=True)
    return max(os.path.getmtime(p) for p in paths if os.path.exists(p))


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def machine_line(build, runs):
    cpu = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return ("%s, %d cores (%s); library built from %s; %s, libdeflate-gzip (%s), %s; Python %s; "
            "medians of %d runs" % (
                platform.platform(terse=True), os.cpu_count(), cpu, build_source(build) or "?",
                first_line(["pigz", "--version"]), first_line(["libdeflate-gzip", "-V"]),
                first_line(["igzip", "-V"]), platform.python_version(), runs))


def parse_size(text):
    """Bytes from '100M', '20M', '500K' or a plain count (decimal units, as MB/s)."""
    units = {"K": 10**3, "M": 10**6, "G": 10**9}
    text = text.strip().upper()
    try:
        if text and text[-1] in units:
            return int(float(text[:-1]) * units[text[-1]])
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("not a size: %s" % text)


def missing_programs(build):
    needed = ["/usr/bin/time", PYTHON, os.path.join(build, "bin", "vmzip"),
              os.path.join(build, "bin", "velmor-run")]
    needed += [shutil.which(p) or p for p in ("pigz", "libdeflate-gzip", "igzip", "gnuplot")]
    return [p for p in needed if not os.access(p, os.X_OK)]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="build folder with bin/vmzip and bin/velmor-run (default: build)")
    parser.add_argument("--runs", type=int, default=3, help="rounds; figures are medians (3)")
    parser.add_argument("--size", type=parse_size, default=DEFAULT_SIZE,
                        help="corpus bytes, e.g. 20M for a quick try (default 100M)")
    parser.add_argument("--out", default=os.path.join(ROOT, "benchmarks", "results"),
                        help="where anchors.md and anchors.png go")
    parser.add_argument("--skip-core", action="store_true",
                        help="leave out the Python zlib.compress rows")
    parser.add_argument("--remake-corpus", action="store_true",
                        help="make the corpus again from this machine's files")
    parser.add_argument("--timeout", type=float, default=900, help="seconds allowed per run")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.size < 1_000_000:
        parser.error("--size must be at least 1M")
    build = os.path.abspath(args.build)
    missing = missing_programs(build)
    if missing:
        raise SystemExit("anchors.py: missing %s (build vmzip and velmor-run; "
                         "scripts/install-deps.sh installs the rest)" % ", ".join(missing))

    started = datetime.datetime.now()
    corpus_path, manifest = corpus(build, args.size, args.remake_corpus)
    expected = file_digest(corpus_path)  # also brings the corpus into the page cache
    if expected[0] != manifest["sha256"]:
        raise SystemExit("anchors.py: %s has changed; run with --remake-corpus" % corpus_path)
    machine = machine_line(build, args.runs)
    print("The deflate core against the anchors")
    print(machine)
    threaded, igzip_cores = igzip_threads(corpus_path, args.timeout)
    vmzip = os.path.join(build, "bin", "vmzip")
    velmor_run = os.path.join(build, "bin", "velmor-run")
    rows = [r for level in LEVELS for r in anchor_rows(level, corpus_path, vmzip, threaded)]
    if not args.skip_core:
        rows += [r for level in LEVELS for r in core_rows(level, corpus_path, velmor_run)]
    load_before, stamp = load_average(), build_stamp(build)
    work = tempfile.mkdtemp(prefix="anchors-", dir=build)
    try:
        for round_number in range(args.runs):
            print("round %d of %d" % (round_number + 1, args.runs), flush=True)
            measure_round(rows, work, expected, args.timeout)
        chart_title = "The deflate core against the anchors: %s MB of this machine's files, " \
                      "%s" % (format(args.size / 1e6, "g"), started.strftime("%Y-%m-%d"))
        os.makedirs(args.out, exist_ok=True)
        png = os.path.join(args.out, "anchors.png")
        write_chart([r for r in rows if r.table == "anchors"], png, chart_title, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if build_stamp(build) != stamp:
        notes_rebuilt = "**The library or vmzip was rebuilt during the run: rerun.**"
        print("anchors.py: %s" % notes_rebuilt.strip("*"))
    else:
        notes_rebuilt = None
    files = ", ".join("%d %s" % (n, k) for k, n in manifest["files"].items())
    notes = [
        "Figures from the run of %s: %s." % (started.strftime("%Y-%m-%d %H:%M"), machine),
        "Load average %s at the start, %s at the end; took %.0f s." % (
            load_before, load_average(), (datetime.datetime.now() - started).total_seconds()),
        notes_rebuilt,
        "",
        "Corpus: %s, %d bytes of this machine's files in sorted path order (%s files; at most "
        "2 MiB of each; manual pages inflated), sha256 %s." % (
            os.path.relpath(corpus_path, ROOT), args.size, files, manifest["sha256"][:16]),
        "Every output was decompressed (zlib streams with Python's zlib, gzip files with its gzip "
        "module) and compared with the corpus.",
        "igzip has levels 0 to 3: igzip -1 stands at level 1, igzip -3 (its strongest) at "
        "levels 6 and 9. igzip -T 2: %s (%.2f cores used on a probe run)." % (
            "rows included" if threaded else "this igzip compresses on one thread, rows left out",
            igzip_cores),
    ]
    text = "\n".join(n for n in notes if n is not None) + "\n\n## Whole programs\n\n" + \
        anchors_table([r for r in rows if r.table == "anchors"], args.size) + "\n"
    if not args.skip_core:
        text += "\n## One thread: Python's zlib.compress(corpus, level)\n\n" + \
            core_table([r for r in rows if r.table == "core"], args.size) + "\n"
    print()
    print(text)
    with open(os.path.join(args.out, "anchors.md"), "w") as f:
        f.write("# The deflate core against the anchors\n\n" + text)
    print("wrote %s and %s" % (os.path.join(args.out, "anchors.md"),
                               os.path.join(args.out, "anchors.png")))
    return 1 if any(r.problem for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
