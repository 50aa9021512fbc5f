#!/usr/bin/env bash
# same_output.sh EXPECTED COMMAND [ARG...]
# Runs COMMAND; passes when it succeeds and its output, trailing blanks removed, is EXPECTED.
set -euo pipefail
expected=$1
shift
actual=$("$@" | sed 's/[[:space:]]*$//')
if [[ $actual != "$expected" ]]; then
    echo "$*:"
    echo "  gave     '$actual'"
    echo "  expected '$expected'"
    exit 1
fi
echo "$actual"
