#!/usr/bin/env bash
# Fuzzes one target in one of the library's modes for a bounded time, from its seeds and the
# corpus kept in the build folder, and fails when any input crashed it (test fuzz_timed.*).
#
#   fuzz_for_a_while.sh <fuzz program> <mode> <seed folder> <build folder>
#   <mode>: per-call, zlib (the zlib mode with the library's own core) or zlib-core (the zlib mode
#   with zlib's core)
#   VELMOR_FUZZ_SECONDS   how long, 45 by default (CI)
#
# The corpus grows in <build>/corpus/<target>/; crashing inputs are kept in
# <build>/artifacts/<target>-<mode>/ and the fuzzer's output in <build>/logs/; replay one with
#   VELMOR_FUZZ_TRACE=1 VELMOR_MODE=<mode> <fuzz program> <input>
set -euo pipefail
program=$1
mode=$2
seeds=$3
build=$4
seconds=${VELMOR_FUZZ_SECONDS:-45}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1 || seconds > 86400)); then
    echo "VELMOR_FUZZ_SECONDS=$seconds: expected 1 to 86400" >&2
    exit 2
fi
target=${program##*/fuzz_}
corpus=$build/corpus/$target
artifacts=$build/artifacts/$target-$mode
log=$build/logs/fuzz-$target-$mode.log
mkdir -p "$corpus" "$seeds" "$build/logs"  # a target without seeds starts from its corpus
rm -rf "$artifacts"
mkdir -p "$artifacts"

echo "fuzzing $target ($mode) for $seconds s; log: $log"
# In a child process that is restarted after a crash, so that the whole time is spent and every
# distinct crash is kept; the run fails when any crash was found. timeout only catches a fuzzer
# that overruns its own limit.
settings=(VELMOR_MODE="$mode")
[[ $mode == zlib-core ]] && settings=(VELMOR_MODE=zlib VELMOR_CORE=zlib)
env "${settings[@]}" timeout -k 10 $((seconds + 300)) "$program" -fork=1 -ignore_crashes=1 \
    -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$artifacts/" \
    "$corpus" "$seeds" >"$log" 2>&1 || true
runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 || true)
crashes=$(find "$artifacts" -type f | wc -l)
inputs=$(find "$corpus" -type f | wc -l)
echo "$target ($mode): ${runs:-0} inputs run, ${coverage:-cov: ?}, corpus $inputs inputs," \
    "$crashes crashing inputs"
if [[ -z $runs ]]; then
    echo "the fuzzer ran no input:" >&2
    tail -n 20 "$log" >&2
    exit 1
fi
if ((crashes != 0)); then
    for input in "$artifacts"/*; do
        echo "  $input:"
        env "${settings[@]}" "$program" "$input" 2>&1 |
            grep -m1 -E "check failed|ERROR: AddressSanitizer|runtime error" | sed 's/^/    /' || true
    done
    exit 1
fi
