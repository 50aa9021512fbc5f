#!/usr/bin/env bash
# Runs every test suite: the plain build, the address+undefined and thread sanitizer builds, the
# Windows builds under Wine, the installed tree, packages and drop-in use, and a bounded fuzzing run. Each build lives in
# its own folder and is reused when present.
set -euo pipefail
cd "$(dirname "$0")/.."

run_suite() {  # name, build folder, extra CMake arguments...
    local name=$1 dir=$2
    shift 2
    echo "=== $name"
    cmake -S . -B "$dir" -G Ninja -DVELMOR_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
    cmake --build "$dir" -j2
    ctest --test-dir "$dir" --output-on-failure -j2 --timeout 600
}

run_suite "plain" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite "address and undefined-behaviour sanitizers" build-asan -DCMAKE_BUILD_TYPE=Debug \
    -DVELMOR_SANITIZE=address,undefined -DVELMOR_BUILD_BENCHMARKS=OFF
# The installer is single-threaded; the thread sanitizer checks the library.
run_suite "thread sanitizer" build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMOR_SANITIZE=thread -DVELMOR_BUILD_INSTALLER=OFF -DVELMOR_BUILD_BENCHMARKS=OFF

if [[ -x scripts/test-windows.sh ]]; then
    echo "=== Windows (mingw-w64, tests under Wine)"
    scripts/test-windows.sh
fi

echo "=== Install, packages, consumer, drop-in use"
scripts/test-packaging.sh

echo "=== Fuzzing (libFuzzer, address and undefined-behaviour sanitizers)"
scripts/fuzz.sh 45
