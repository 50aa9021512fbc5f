#!/usr/bin/env bash
# Builds the fuzz targets with clang, under the address and undefined-behaviour sanitizers, in
# build-fuzz/ (preset fuzz), replays the inputs that once crashed them (the preset's tests), and
# runs each target for a bounded time from the project's seeds and the corpus kept in
# build-fuzz/corpus/. Fails on any crash.
#
#   scripts/fuzz.sh [seconds per target]     (default 60)
#
# Crashing inputs are kept in build-fuzz/artifacts/<target>-<mode>/; replay one with
#   VELMOR_FUZZ_TRACE=1 VELMOR_MODE=<mode> build-fuzz/fuzz_<target> <input>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
dir=build-fuzz
# target:mode; the deflate calls are fuzzed in both of the library's modes (VELMOR_MODE).
fuzzings=(deflate_calls:per-call deflate_calls:zlib inflate_checksums:per-call deflate_core:per-call)

# A folder configured before the preset, from Compression/Orandel/fuzz itself, is configured
# afresh; its corpus stays.
if grep -qs '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/Compression/Orandel/fuzz$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi

echo "=== building the fuzz targets in $dir"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-2}"
rm -rf "$dir/seeds"
"$dir/make_fuzz_seeds" "$dir/seeds"
mkdir -p "$dir/logs"

passed=0
failed=0
record() {  # name, status
    if [[ $2 -eq 0 ]]; then
        passed=$((passed + 1))
        echo "passed: $1"
    else
        failed=$((failed + 1))
        echo "FAILED: $1"
    fi
}

# Inputs that crashed a target once; each is a test named after its target and its fault.
status=0
ctest --preset fuzz || status=$?
record "regressions (Compression/Orandel/fuzz/regressions)" "$status"

for run in "${fuzzings[@]}"; do
    target=${run%%:*}
    mode=${run##*:}
    program="$dir/fuzz_$target"
    echo "=== fuzzing $target ($mode) for $seconds s"
    corpus="$dir/corpus/$target"
    artifacts="$dir/artifacts/$target-$mode"
    log="$dir/logs/fuzz-$target-$mode.log"
    mkdir -p "$corpus"
    rm -rf "$artifacts"
    mkdir -p "$artifacts"
    # In a child process that is restarted after a crash, so that the whole time is spent and
    # every distinct crash is kept; the run fails when any crash was found.
    VELMOR_MODE=$mode "$program" -fork=1 -ignore_crashes=1 -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
        -artifact_prefix="$artifacts/" "$corpus" "$dir/seeds/$target" >"$log" 2>&1 || true
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
    coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 || true)
    crashes=$(find "$artifacts" -type f | wc -l)
    inputs=$(find "$corpus" -type f | wc -l)
    echo "$target: ${runs:-0} inputs run, ${coverage:-cov: ?}, corpus $inputs inputs," \
        "$crashes crashing inputs"
    status=0
    if [[ $crashes -ne 0 ]]; then
        status=1
        for input in "$artifacts"/*; do
            echo "  $input:"
            VELMOR_MODE=$mode "$program" "$input" 2>&1 | grep -m1 -E "check failed|ERROR: AddressSanitizer|runtime error" |
                sed 's/^/    /' || true
        done
    fi
    record "fuzzing $target ($mode)" "$status"
done

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
