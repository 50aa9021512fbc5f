#!/usr/bin/env bash
# Builds the fuzz targets with clang, under the address and undefined-behaviour sanitizers, in
# build-fuzz/, replays the inputs that once crashed them, and runs each target for a bounded time
# from the project's seeds and the corpus kept in build-fuzz/corpus/. Fails on any crash.
#
#   scripts/fuzz.sh [seconds per target]     (default 60)
#
# VELMOR_FUZZ_BUILD_DIR names another build folder (default build-fuzz).
# Crashing inputs are kept in build-fuzz/artifacts/<target>/; replay one with
#   VELMOR_FUZZ_TRACE=1 build-fuzz/fuzz_<target> <input>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
dir=${VELMOR_FUZZ_BUILD_DIR:-build-fuzz}
targets=(deflate_calls inflate_checksums)

echo "=== building the fuzz targets in $dir"
cmake -S Compression/Orandel/fuzz -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j2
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

for target in "${targets[@]}"; do
    program="$dir/fuzz_$target"
    # Inputs that crashed the target once; each is a regression test named after its fault.
    for input in Compression/Orandel/fuzz/regressions/"$target"/*; do
        [[ -f $input ]] || continue
        name="$target/$(basename "$input")"
        status=0
        "$program" "$input" >"$dir/logs/regression-$(basename "$input").log" 2>&1 || status=$?
        if [[ $status -ne 0 ]]; then
            grep -m1 -E "check failed|ERROR:|runtime error" "$dir/logs/regression-$(basename "$input").log" || true
        fi
        record "regression $name" "$status"
    done

    echo "=== fuzzing $target for $seconds s"
    corpus="$dir/corpus/$target"
    artifacts="$dir/artifacts/$target"
    log="$dir/logs/fuzz-$target.log"
    mkdir -p "$corpus"
    rm -rf "$artifacts"
    mkdir -p "$artifacts"
    # In a child process that is restarted after a crash, so that the whole time is spent and
    # every distinct crash is kept; the run fails when any crash was found.
    "$program" -fork=1 -ignore_crashes=1 -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
        -artifact_prefix="$artifacts/" "$corpus" "$dir/seeds/$target" >"$log" 2>&1 || true
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
    coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 || true)
    crashes=$(find "$artifacts" -type f | wc -l)
    echo "$target: ${runs:-0} inputs run, ${coverage:-cov: ?}, corpus $(ls "$corpus" | wc -l) inputs," \
        "$crashes crashing inputs"
    status=0
    if [[ $crashes -ne 0 ]]; then
        status=1
        for input in "$artifacts"/*; do
            echo "  $input:"
            "$program" "$input" 2>&1 | grep -m1 -E "check failed|ERROR: AddressSanitizer|runtime error" |
                sed 's/^/    /' || true
        done
    fi
    record "fuzzing $target" "$status"
done

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
