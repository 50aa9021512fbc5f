#!/usr/bin/env bash
# Runs every test suite: formatting and shell scripts, the plain build, the address+undefined and
# thread sanitizer builds, the Windows builds under Wine, the installed tree, packages and drop-in
# use, and a bounded fuzzing run. Each build is a preset of CMakePresets.json in a folder of its
# own, reused when present.
#
# Usage: scripts/test.sh   (JOBS=n for the parallelism of builds and tests, 2 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
export JOBS=${JOBS:-2}

echo "=== Formatting (clang-format) and shell scripts (shellcheck)"
scripts/check-style.sh

run_suite() {  # title, preset
    echo "=== $1"
    cmake --preset "$2" >/dev/null
    cmake --build --preset "$2" -j "$JOBS"
    ctest --preset "$2" -j "$JOBS"
}

run_suite "plain" plain
run_suite "address and undefined-behaviour sanitizers" asan
run_suite "thread sanitizer" tsan

if [[ -x scripts/test-windows.sh ]]; then
    echo "=== Windows (mingw-w64, tests under Wine)"
    scripts/test-windows.sh
fi

echo "=== Install, packages, consumer, drop-in use"
scripts/test-packaging.sh

echo "=== Fuzzing (libFuzzer, address and undefined-behaviour sanitizers)"
scripts/fuzz.sh 45
