#!/usr/bin/env python3
"""velmor-run as its users meet it: the environment and the preloaded library that the command
gets, the command line it refuses, the exit status it passes on, and the copy that
`cmake --install` writes.

  velmor_run_test.py --velmor-run FILE --library FILE --cmake FILE --build-dir DIR [--config C]
                     [unittest options]

The command in most cases is this Python (the system's, which links the system's zlib
dynamically) running PROBE, which reports what it sees from inside.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

ARGS = None
PYTHON = sys.executable

# Reports the Velmor variables, every mapped file named after Velmor, the files that hold the zlib
# functions the process binds to, and whether a deflate stream restores through inflate.
# The small stream the probe compresses, whose bytes with zlib's core are zlib's own.
SMALL = b"".join(b"record %d of the probe, " % (i % 977) for i in range(200000))[:20000]

PROBE = r"""
import ctypes, json, os, zlib

def mapping_of(address):
    with open("/proc/self/maps") as maps:
        for line in maps:
            fields = line.split(maxsplit=5)
            low, high = (int(x, 16) for x in fields[0].split("-"))
            if low <= address < high and len(fields) == 6:
                return fields[5].strip()
    return None

with open("/proc/self/maps") as maps:
    mapped = sorted({line.split(maxsplit=5)[5].strip() for line in maps
                     if len(line.split(maxsplit=5)) == 6
                     and "velmor" in os.path.basename(line.split(maxsplit=5)[5]).lower()})
process = ctypes.CDLL(None)
bound = {name: mapping_of(ctypes.cast(getattr(process, name), ctypes.c_void_p).value)
         for name in ("deflate", "deflateSetHeader", "gzwrite", "inflate", "crc32_combine")}
data = b"".join(b"record %d of the probe, " % (i % 977) for i in range(200000))
SMALL = data[:20000]
packer = zlib.compressobj(6)
packed = b"".join(packer.compress(data[i:i + 65536]) for i in range(0, len(data), 65536))
packed += packer.flush()
print(json.dumps({
    "mode": os.environ.get("VELMOR_MODE"),
    "threads": os.environ.get("VELMOR_THREADS"),
    "core": os.environ.get("VELMOR_CORE"),
    "small": zlib.compress(SMALL, 6).hex(),
    "preload": os.environ.get("LD_PRELOAD"),
    "mapped": mapped,
    "bound": bound,
    "round_trip": zlib.decompress(packed) == data and zlib.decompress(zlib.compress(data)) == data,
}))
"""


def run(args, env_changes=None, cwd=None, runner=None):
    """Runs velmor-run (or `runner`) with ARGS in the environment less the Velmor variables and
    LD_PRELOAD, plus env_changes (None removes a variable)."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_PRELOAD", "VELMOR_MODE", "VELMOR_THREADS")}
    for key, value in (env_changes or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return subprocess.run([runner or ARGS.velmor_run] + args, env=env, cwd=cwd,
                          capture_output=True, text=True, timeout=120)


def system_zlib():
    """The system's zlib as this (unpreloaded) process mapped it, a library to keep in
    LD_PRELOAD."""
    import zlib  # noqa: F401  (maps the library in this process)
    with open("/proc/self/maps") as maps:
        for line in maps:
            fields = line.split(maxsplit=5)
            if len(fields) == 6 and os.path.basename(fields[5].strip()).startswith("libz.so"):
                return fields[5].strip()
    raise unittest.SkipTest("this Python maps no shared zlib")


class VelmorRunTest(unittest.TestCase):
    maxDiff = None

    def probe(self, args, env_changes=None, runner=None, cwd=None, elsewhere=False):
        """PROBE's report; with elsewhere, PROBE runs from a shell that first moves to /."""
        command = [PYTHON, "-c", PROBE]
        if elsewhere:
            command = ["/bin/sh", "-c", 'cd / && exec "$0" "$@"'] + command
        result = run(args + command, env_changes, cwd=cwd, runner=runner)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def assert_preloaded(self, seen, library):
        library = os.path.realpath(library)
        self.assertEqual([os.path.realpath(p) for p in seen["mapped"]], [library])
        for name, where in seen["bound"].items():
            self.assertEqual(os.path.realpath(where), library,
                             name + " does not bind to the preloaded library")
        self.assertTrue(seen["round_trip"], "a deflate stream did not restore")

    def test_command_runs_with_the_library_preloaded_in_zlib_mode(self):
        libz = system_zlib()
        library = ARGS.library
        # options, environment changes, expected VELMOR_THREADS, expected LD_PRELOAD after the
        # library (None: the library alone)
        cases = [
            ([], {}, None, None),
            (["-p", "3"], {}, "3", None),
            (["-p7"], {}, "7", None),
            (["--threads", "1"], {}, "1", None),
            (["--threads=64"], {}, "64", None),
            (["-p", "08"], {}, "8", None),
            (["-p", "2", "--"], {}, "2", None),
            (["-p", "5"], {"VELMOR_THREADS": "2"}, "5", None),
            ([], {"VELMOR_THREADS": "2"}, "2", None),
            ([], {"VELMOR_MODE": "per-call"}, None, None),
            ([], {"LD_PRELOAD": libz}, None, libz),
            (["--zlib-core"], {}, None, None),
            (["-p", "2", "--zlib-core"], {}, "2", None),
        ]
        for options, env_changes, threads, kept in cases:
            with self.subTest(options=options, env=env_changes):
                seen = self.probe(options, env_changes)
                self.assertEqual(seen["mode"], "zlib")
                self.assertEqual(seen["threads"], threads)
                # With zlib's core a small stream is zlib's own, byte for byte.
                zlib_core = "--zlib-core" in options
                self.assertEqual(seen["core"], "zlib" if zlib_core else None)
                if zlib_core:
                    self.assertEqual(seen["small"], zlib.compress(SMALL, 6).hex())
                preload = seen["preload"].split(":")
                self.assertTrue(os.path.isabs(preload[0]), preload[0])
                self.assertEqual(os.path.realpath(preload[0]), os.path.realpath(library))
                self.assertEqual(preload[1:], [kept] if kept else [])
                self.assert_preloaded(seen, library)

    def test_gz_files_are_written_on_the_workers(self):
        # zlib's gz* functions of the preloaded library, called as a C program would: a file of
        # 8 MiB in 1 MiB writes, the process's thread count read while it is open.
        writer = r"""
import ctypes, sys
z = ctypes.CDLL(None)
z.gzopen.restype = ctypes.c_void_p
z.gzopen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
z.gzwrite.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint]
z.gzclose.argtypes = [ctypes.c_void_p]
data = b"".join(b"gz record %d, " % (i % 5003) for i in range(700000))[:8 << 20]
f = z.gzopen(sys.argv[1].encode(), b"wb")
threads = 1
for at in range(0, len(data), 1 << 20):
    assert z.gzwrite(f, data[at:at + (1 << 20)], 1 << 20) == 1 << 20
    with open("/proc/self/status") as status:
        threads = max(threads, int(next(l for l in status if l.startswith("Threads:")).split()[1]))
assert z.gzclose(f) == 0
print(threads)
"""
        import gzip
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "out.gz")
            result = run(["-p", "2", PYTHON, "-c", writer, path])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertGreater(int(result.stdout), 1, "gzwrite started no worker")
            expected = b"".join(b"gz record %d, " % (i % 5003) for i in range(700000))[:8 << 20]
            with gzip.open(path) as f:
                self.assertEqual(f.read(), expected)

    def test_refuses_a_bad_command_line(self):
        # arguments, expected status, text expected in the message; a command that would run
        # prints, and a refused one must not have run
        ran = ["echo", "ran"]
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        not_executable = os.path.join(scratch, "data.txt")
        with open(not_executable, "w") as f:
            f.write("not a program\n")
        bad_count = "give a number from 1 to 64"
        cases = [
            (["-p", "0"] + ran, 2, bad_count),
            (["-p", "65"] + ran, 2, bad_count),
            (["-p", "x"] + ran, 2, bad_count),
            (["-p", ""] + ran, 2, bad_count),
            (["-p", "-1"] + ran, 2, bad_count),
            (["-p", "+3"] + ran, 2, bad_count),
            (["-p", "1.5"] + ran, 2, bad_count),
            (["-p", "000"] + ran, 2, bad_count),
            (["-p", "99999999999999999999"] + ran, 2, bad_count),
            (["--threads="] + ran, 2, bad_count),
            (["-p"], 2, "needs a thread count"),
            ([], 2, "no command given"),
            (["-p", "4"], 2, "no command given"),
            (["-z"] + ran, 2, "unknown option '-z'"),
            (["--fast"] + ran, 2, "unknown option '--fast'"),
            (["velmor-no-such-command"], 127, "velmor-no-such-command: command not found"),
            (["/nonexistent/velmor-program"], 127, "no such file"),
            ([not_executable], 126, "not an executable file"),
            ([scratch], 126, "not an executable file"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith("velmor-run: "), result.stderr)
                self.assertIn(message, result.stderr)

    def test_help_and_version(self):
        for args, expected in [(["-h"], "Usage: velmor-run [-p THREADS] [--zlib-core] COMMAND [ARGS...]"),
                               (["--help", "true"], "-p, --threads N"),
                               (["--version"], "velmor-run (Velmor) ")]:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(expected, result.stdout)
                self.assertEqual(result.stderr, "")

    def test_passes_arguments_and_exit_status_through(self):
        awkward = ["a b", "", "*", "-p", "0", "--", "$HOME", "line\nbreak", "-h"]
        result = run([PYTHON, "-c", "import json, sys; print(json.dumps(sys.argv[1:]))"] + awkward)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout), awkward)

        for status in (0, 1, 3, 42, 255):
            with self.subTest(status=status):
                self.assertEqual(run(["sh", "-c", f"exit {status}"]).returncode, status)
        # The command replaces velmor-run: a signal that ends it ends the process started here.
        self.assertEqual(run(["sh", "-c", "kill -TERM $$"]).returncode, -15)

    def test_finds_the_library_from_its_own_location(self):
        with tempfile.TemporaryDirectory() as scratch:
            link = os.path.join(scratch, "velmor-run")
            os.symlink(os.path.abspath(ARGS.velmor_run), link)
            path = scratch + os.pathsep + os.environ.get("PATH", "")
            script = os.path.abspath(ARGS.velmor_run)
            above = os.path.dirname(os.path.dirname(script))
            relative = os.path.relpath(script, above)
            # How it is started: runner, working folder, environment. The command moves to
            # another folder before it starts the probe, which must still find the library.
            for how, runner, cwd, env_changes in [
                    ("through a symbolic link", link, None, {}),
                    ("found in PATH", "velmor-run", None, {"PATH": path}),
                    ("by a relative path to a link", "./velmor-run", scratch, {}),
                    ("by a relative path", relative, above, {}),
                    ("by a relative path from its folder", "./" + os.path.basename(script),
                     os.path.dirname(script), {})]:
                with self.subTest(how=how):
                    seen = self.probe([], env_changes, runner=runner, cwd=cwd, elsewhere=True)
                    self.assert_preloaded(seen, ARGS.library)

            # A copy moved away from the build has no library beside it, and says so.
            copy = os.path.join(scratch, "moved", "velmor-run")
            os.makedirs(os.path.dirname(copy))
            shutil.copy2(ARGS.velmor_run, copy)
            result = run(["true"], runner=copy)
            self.assertEqual(result.returncode, 1)
            self.assertIn("the Velmor drop-in zlib", result.stderr)

    def test_installed_copy_preloads_the_installed_library(self):
        with tempfile.TemporaryDirectory() as prefix:
            for component in ("dropin", "tools"):
                install = subprocess.run(
                    [ARGS.cmake, "--install", ARGS.build_dir, "--prefix", prefix,
                     "--component", component] + (["--config", ARGS.config] if ARGS.config else []),
                    capture_output=True, text=True, timeout=300)
                self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
            runner = os.path.join(prefix, "bin", "velmor-run")
            installed = [os.path.join(root, name) for root, _, names in os.walk(prefix)
                         for name in names if name == os.path.basename(ARGS.library)]
            self.assertEqual(len(installed), 1, installed)
            seen = self.probe(["-p", "2"], runner=runner)
            self.assertEqual((seen["mode"], seen["threads"]), ("zlib", "2"))
            self.assert_preloaded(seen, installed[0])


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--velmor-run", required=True, help="the build tree's velmor-run")
    parser.add_argument("--library", required=True, help="the build's libvelmor-zlib.so.1")
    parser.add_argument("--cmake", required=True, help="cmake, to install the build")
    parser.add_argument("--build-dir", required=True, help="the build folder")
    parser.add_argument("--config", default="", help="the configuration to install")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
