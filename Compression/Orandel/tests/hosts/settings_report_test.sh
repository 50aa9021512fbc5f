#!/usr/bin/env bash
# A value of VELMOR_MODE or VELMOR_THREADS that cannot be used is reported once on standard error,
# however many streams the process opens, and the default is used: the host still compresses.
# Usage: settings_report_test.sh HOST_TEST LIBRARY
set -euo pipefail
host=$1 library=$2
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
LD_PRELOAD=$library VELMOR_EXPECT_PRELOADED=1 VELMOR_MODE=fast VELMOR_THREADS=0 \
    "$host" --gtest_filter='Preloaded.*' >/dev/null 2>"$errors"
cat "$errors"
[[ $(grep -c 'VELMOR_MODE="fast" is neither "zlib" nor "per-call"; using the default' "$errors") -eq 1 ]]
[[ $(grep -c 'VELMOR_THREADS="0" is not a worker count from 1 to 64' "$errors") -eq 1 ]]
[[ $(grep -c '^velmor:' "$errors") -eq 2 ]]
