#!/usr/bin/env python3
"""Python's own test suite, on the system's zlib and on the drop-in zlib: no test may break.

  python_test_suite.py --python PYTHON --dropin-dir DIR --velmor-run VELMOR_RUN --scratch SCRATCH

Why: the modules of Python's standard library that use zlib (zlib, gzip, zipfile, tarfile,
zipimport, shutil's archives, ...) come with thousands of tests written by people who never heard
of Velmor, and they call zlib the way real programs do. Whatever passes with the system's zlib must
pass with the drop-in in its place.

PYTHON (Debian's python3.11, with libpython3.11-testsuite installed) runs `-m test` over those
modules four times, at once, with the caller's environment less LD_LIBRARY_PATH and LD_PRELOAD:

  system                  the system's zlib
  LD_LIBRARY_PATH         LD_LIBRARY_PATH=DIR, the folder that holds the drop-in as libz.so.1
  velmor-run              VELMOR_RUN PYTHON: the drop-in preloaded, Velmor's deflate core
  velmor-run --zlib-core  VELMOR_RUN --zlib-core PYTHON: the drop-in preloaded, zlib's core

Before the runs, a short PYTHON -c that compresses and decompresses is started the same way under
the loader's binding trace (LD_DEBUG=bindings, as zlib_dropin_programs.sh does): in every drop-in
mode `deflate` and `inflate` must bind to the drop-in's file, on the system's zlib to another file.

Each run reports every test's outcome as JUnit XML (--junit-xml). A test that passed on the system's
zlib must pass in every drop-in mode; one that failed, erred or was skipped there, or has no outcome
at all (its module crashed, its class's setup failed, or one of its subtests failed), is named with
its mode. Tests that did not pass on the system's zlib are not counted. Every module must have
passing tests on the system's zlib, so that an empty or broken run cannot pass. The verdict
depends on outcomes only, never on durations.

Exits 0 when everything holds and 1 otherwise. SCRATCH is made afresh; each run leaves its output
and its XML there (system.log, ld-library-path.xml, velmor-run-zlib-core.log, ...), and the
binding traces are kept in SCRATCH/<mode>-bindings.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from collections import Counter
from dataclasses import dataclass

MODULES = (
    "test_zlib test_gzip test_zipfile test_tarfile test_zipimport test_shutil test_zipapp "
    "test_binascii test_codecs test_fileinput test_logging test_xmlrpc test_zipimport_support"
).split()

# Worker processes of each run; the four runs go at once, and most of their time is spent waiting
# (servers, sleeps, subprocesses), so two each keep two processors busy.
WORKERS_PER_RUN = 2

ROUND_TRIP = (
    "import zlib\n"
    "data = b'the drop-in binds deflate and inflate' * 1000\n"
    "assert zlib.decompress(zlib.compress(data)) == data\n"
)

# A line of LD_DEBUG=bindings: "binding file FROM [0] to TO [0]: normal symbol `NAME' [VERSION]".
BINDING = re.compile(r"binding file (?P<user>\S+) \[\d+\] to (?P<file>\S+) \[\d+\]: "
                     r"normal symbol `(?P<symbol>deflate|inflate)'")

# The outcome a child element of <testcase> records (Lib/test/support/testresult.py); a test
# without any of them passed.
OUTCOME_ELEMENTS = (
    ("error", "error"),
    ("failure", "failure"),
    ("skipped", "skipped"),
    ("output", "expected failure"),
    ("outcome", "unexpected success"),
)
PASSED = "passed"


@dataclass
class Mode:
    """One way to start PYTHON: the command before it, the environment it adds, and whether the
    drop-in serves its zlib calls."""

    name: str
    launcher: list
    environment: dict
    on_dropin: bool

    @property
    def slug(self):
        """The name as a file name: velmor-run --zlib-core -> velmor-run-zlib-core"""
        return re.sub(r"[^a-z0-9]+", "-", self.name.lower()).strip("-")

    def command(self, python, *arguments):
        return [*self.launcher, python, *arguments]

    def env(self, **extra):
        """The caller's environment without its own preloads and library paths, then the mode's."""
        env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "LD_PRELOAD")}
        return {**env, **self.environment, **extra}


def check_bindings(mode, python, dropin_file, scratch):
    """Traces the loader's bindings for a round trip through zlib; returns a list of problems."""
    folder = os.path.join(scratch, mode.slug + "-bindings")
    os.makedirs(folder)
    trace = os.path.join(folder, "trace")
    result = subprocess.run(mode.command(python, "-I", "-c", ROUND_TRIP),
                            env=mode.env(LD_DEBUG="bindings", LD_DEBUG_OUTPUT=trace),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        return [f"{mode.name}: the zlib round trip failed ({result.returncode}):\n{result.stdout}"]

    # Where the program's calls went; a library's own look-ups (made from the drop-in's file) are
    # not the program's.
    targets = {"deflate": set(), "inflate": set()}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), errors="replace") as trace_file:
            for line in trace_file:
                match = BINDING.search(line)
                if match and os.path.realpath(match["user"]) != dropin_file:
                    targets[match["symbol"]].add(match["file"])

    required = "the drop-in" if mode.on_dropin else "another zlib than the drop-in"
    problems = []
    for symbol, files in targets.items():
        if not files:
            problems.append(f"{mode.name}: {symbol} was never bound")
        for file in files:
            if (os.path.realpath(file) == dropin_file) != mode.on_dropin:
                problems.append(f"{mode.name}: {symbol} bound to {file}, not to {required}")
    return problems


def start_run(mode, python, scratch):
    """Starts `python -m test` over MODULES in MODE; returns the process and its XML file.

    The test runner works in a temporary folder of its own per process, so the runs cannot meet.
    All of them keep the caller's TMPDIR: a longer one in some mode would fail tests there that
    bind Unix sockets in it (whose paths have at most 107 bytes)."""
    xml = os.path.join(scratch, mode.slug + ".xml")
    log = open(os.path.join(scratch, mode.slug + ".log"), "w")
    command = mode.command(python, "-m", "test", f"-j{WORKERS_PER_RUN}", "--junit-xml", xml,
                           *MODULES)
    process = subprocess.Popen(command, cwd=scratch, env=mode.env(), stdin=subprocess.DEVNULL,
                               stdout=log, stderr=subprocess.STDOUT)
    log.close()
    return process, xml


def outcomes(xml):
    """{test id: outcome} from a run's JUnit XML; empty when the run wrote none, or not all."""
    try:
        cases = ET.parse(xml).iter("testcase")
    except (OSError, ET.ParseError):
        return {}
    found = {}
    for case in cases:
        name = case.get("name")
        if name is None:  # started, but no outcome was recorded (a subtest failed)
            continue
        outcome = next((label for tag, label in OUTCOME_ELEMENTS if case.find(tag) is not None),
                       PASSED)
        # A test reported twice keeps an outcome other than passed.
        if found.get(name, PASSED) == PASSED:
            found[name] = outcome
    return found


def module_of(test):
    """test.test_zlib.CompressTestCase.test_speech -> test_zlib"""
    parts = test.split(".")
    return parts[1] if parts[0] == "test" and len(parts) > 1 else parts[0]


def summary(results):
    """Outcome counts per module, one line each."""
    per_module = {module: Counter() for module in MODULES}
    for test, outcome in results.items():
        per_module.setdefault(module_of(test), Counter())[outcome] += 1
    lines = []
    for module, counts in per_module.items():
        described = ", ".join(f"{count} {outcome}" for outcome, count in sorted(counts.items()))
        lines.append(f"  {module:24} {described or 'no tests'}")
    return lines


def regressions(baseline, results):
    """Lines naming each test of BASELINE that did not pass in RESULTS; a module none of whose
    tests has an outcome (it crashed, or never ran) takes one line."""
    per_module = {}
    for test in sorted(baseline):
        outcome = results.get(test, "no outcome")
        if outcome != PASSED:
            per_module.setdefault(module_of(test), []).append(f"{test}: {outcome}")
    lines = []
    ran = {module_of(test) for test in results}
    for module, tests in per_module.items():
        if module in ran:
            lines += tests
        else:
            lines.append(f"{module}: none of its {len(tests)} tests has an outcome (it crashed, "
                         "or did not run)")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--python", required=True, help="the Python whose test suite runs")
    parser.add_argument("--dropin-dir", required=True, help="the folder that holds libz.so.1")
    parser.add_argument("--velmor-run", required=True, help="velmor-run of the same build")
    parser.add_argument("--scratch", required=True, help="a folder to (re)create for the runs")
    args = parser.parse_args()
    # The runs work in folders of their own, so every path given must hold from anywhere.
    for name in ("dropin_dir", "velmor_run", "scratch"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    dropin_file = os.path.realpath(os.path.join(args.dropin_dir, "libz.so.1"))
    modes = [
        Mode("system", [], {}, on_dropin=False),
        Mode("LD_LIBRARY_PATH", [], {"LD_LIBRARY_PATH": args.dropin_dir}, on_dropin=True),
        Mode("velmor-run", [args.velmor_run], {}, on_dropin=True),
        Mode("velmor-run --zlib-core", [args.velmor_run, "--zlib-core"], {}, on_dropin=True),
    ]
    system, *dropins = modes

    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)

    problems = []
    for mode in modes:
        problems += check_bindings(mode, args.python, dropin_file, args.scratch)
    if problems:
        print("deflate and inflate do not bind as each mode requires:", *problems, sep="\n  ")
        return 1
    print(f"deflate and inflate bind to {dropin_file} in every drop-in mode, elsewhere without")

    runs = [(mode, *start_run(mode, args.python, args.scratch)) for mode in modes]
    results = {}
    for mode, process, xml in runs:
        status = process.wait()
        results[mode.name] = outcomes(xml)
        print(f"\n{mode.name}: exit status {status}, {len(results[mode.name])} tests")
        print(*summary(results[mode.name]), sep="\n")

    baseline = {test for test, outcome in results[system.name].items() if outcome == PASSED}
    empty = sorted(set(MODULES) - {module_of(test) for test in baseline})
    if empty:
        print(f"\nNo test passed on the system's zlib in {', '.join(empty)}: see "
              f"{os.path.join(args.scratch, system.slug + '.log')}")
        return 1
    # Skips are many and expected (other platforms, missing resources); the counts above show them.
    not_passed = sorted(f"  {test}: {outcome}" for test, outcome in results[system.name].items()
                        if outcome not in (PASSED, "skipped"))
    if not_passed:
        print("\nNot passing on the system's zlib either, so not counted:", *not_passed, sep="\n")

    failed = False
    for mode in dropins:
        broken = regressions(baseline, results[mode.name])
        if broken:
            failed = True
            print(f"\nTests that pass on the system's zlib do not pass with {mode.name} "
                  f"(output: {os.path.join(args.scratch, mode.slug + '.log')}):")
            print(*(f"  {mode.name}: {line}" for line in broken), sep="\n")
    if failed:
        return 1
    print(f"\nAll {len(baseline)} tests that pass on the system's zlib pass in every drop-in mode.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
