#!/usr/bin/env bash
# Sets a fresh Debian 12 machine up: installs the dependencies, builds everything into build/
# (preset plain), and runs the main job: vmzip compresses a sample file it makes, and restores it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset plain
cmake --build --preset plain -j "${JOBS:-2}"

sample=build/sample.txt
build/bin/velmor_make_corpus text 64M "$sample"
rm -f "$sample.zz"
build/bin/vmzip -k "$sample"
build/bin/vmzip -d -c "$sample.zz" | cmp - "$sample"
echo "sample compressed and restored: $sample.zz"
