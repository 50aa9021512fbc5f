#!/usr/bin/env bash
# Runs every test suite: formatting and shell scripts, then one workflow preset of
# CMakePresets.json each (configure, build, test; each in a folder of its own, reused when
# present): the plain build, the address+undefined and thread sanitizer builds, the Windows builds
# (64-bit tests under Wine), the installed tree, packages and drop-in use, and a bounded fuzzing
# run (45 s per target and mode; VELMOR_FUZZ_SECONDS changes it).
#
# Usage: scripts/test.sh   (JOBS=n for the parallelism of builds and tests, 2 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-2} CTEST_PARALLEL_LEVEL=${JOBS:-2}

echo "=== Formatting (clang-format) and shell scripts (shellcheck)"
scripts/check-style.sh

for preset in plain asan tsan win32 win64 packaging fuzz; do
    echo "=== cmake --workflow --preset $preset"
    cmake --workflow --preset "$preset"
done
