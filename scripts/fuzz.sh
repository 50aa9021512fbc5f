#!/usr/bin/env bash
# Builds the fuzz targets with clang, under the address and undefined-behaviour sanitizers, in
# build-fuzz/ (preset fuzz), and runs its tests (label fuzz, tests/fuzz/CMakeLists.txt): the inputs
# that once crashed a target replayed, then each target fuzzed for a bounded time from the
# project's seeds and the corpus kept in build-fuzz/corpus/. Fails on any crash.
#
#   scripts/fuzz.sh [seconds per target]     (default 45, as in CI; JOBS=n for the build)
#
# The same as `VELMOR_FUZZ_SECONDS=<seconds> cmake --workflow --preset fuzz`. Crashing inputs are
# kept in build-fuzz/artifacts/<target>-<mode>/; replay one with
#   VELMOR_FUZZ_TRACE=1 VELMOR_MODE=<mode> build-fuzz/fuzz_<target> <input>
set -euo pipefail
cd "$(dirname "$0")/.."
export VELMOR_FUZZ_SECONDS=${1:-${VELMOR_FUZZ_SECONDS:-45}}
export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-2}
dir=build-fuzz

# A folder configured before the preset, from Compression/Orandel/fuzz itself, is configured
# afresh; its corpus stays.
if grep -qs '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/Compression/Orandel/fuzz$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
cmake --workflow --preset fuzz
