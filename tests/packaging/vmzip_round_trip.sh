#!/usr/bin/env bash
# vmzip_round_trip.sh VMZIP SAMPLE WORKDIR PYTHON
# vmzip compresses SAMPLE as a filter, restores it to the same bytes, and the system's zlib (through
# PYTHON's zlib module) restores its output as well.
set -euo pipefail
vmzip=$1 sample=$2 work=$3 python=$4
rm -rf "$work"
mkdir -p "$work"
"$vmzip" -q <"$sample" >"$work/sample.zz"
"$vmzip" -d -q <"$work/sample.zz" | cmp - "$sample"
"$python" -c 'import sys, zlib
with open(sys.argv[1], "rb") as z, open(sys.argv[2], "rb") as f:
    assert zlib.decompress(z.read()) == f.read(), "zlib restores other bytes"' "$work/sample.zz" "$sample"
echo "$(stat -c %s "$sample") bytes -> $(stat -c %s "$work/sample.zz") bytes, restored by vmzip and zlib"
