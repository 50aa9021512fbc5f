#!/usr/bin/env bash
# Builds the release configuration, runs the benchmark and draws its charts.
#   scripts/benchmark.sh [--quick] [velmor_bench options...]
# Tables go to benchmarks/results/report.md, CSV files and PNG charts beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_INSTALLER=OFF >/dev/null
cmake --build build-release -j2 --target velmor_bench vmzip
results=benchmarks/results
mkdir -p "$results"
build-release/bin/velmor_bench --out "$results" --vmzip build-release/bin/vmzip "$@" | tee "$results/report.md"
gnuplot -e "dir='$results'" benchmarks/plot.gp
echo "charts: $results/*.png"
