#!/usr/bin/env bash
# fresh.sh DIR COMMAND [ARG...]
# Empties DIR (making it when missing), then runs COMMAND in its place: for tests that write a
# tree of their own, so that nothing of an earlier run is left in it.
set -euo pipefail
dir=$1
shift
rm -rf "$dir"
mkdir -p "$dir"
exec "$@"
