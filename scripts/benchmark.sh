#!/usr/bin/env bash
# Builds the release configuration, runs a benchmark and draws its charts.
#   scripts/benchmark.sh [--build-dir DIR] [--quick] [velmor_bench options...]
#       the library against zlib's deflate, vmzip against pigz: benchmarks/results/report.md
#   scripts/benchmark.sh --programs [--build-dir DIR] [compare.py options...]
#       unmodified programs on the system's zlib, as they are and through velmor-run:
#       benchmarks/results/programs.md (benchmarks/programs/compare.py --help for its options)
# CSV files and PNG charts go beside the tables. --build-dir uses that build folder as it is
# configured (it is configured as a Release build only when new); the default is build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."

programs=0
build="build-release"
while (($#)); do
    case $1 in
        --programs) programs=1 ;;
        --build-dir)
            (($# >= 2)) || { echo "benchmark.sh: --build-dir needs a folder" >&2; exit 2; }
            build=$2
            shift
            ;;
        *) break ;;
    esac
    shift
done

scripts/install-deps.sh
if [[ $build == build-release || ! -f $build/CMakeCache.txt ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMOR_BUILD_TESTS=OFF \
        -DVELMOR_BUILD_INSTALLER=OFF >/dev/null
fi
results=benchmarks/results
mkdir -p "$results"

if ((programs)); then
    cmake --build "$build" -j2 --target velmor-run vmzip velmor_make_corpus zlib_loop
    # The system's Python, which checks every output with the system's zlib.
    exec /usr/bin/python3 benchmarks/programs/compare.py --build "$build" --out "$results" "$@"
fi

cmake --build "$build" -j2 --target velmor_bench vmzip
"$build"/bin/velmor_bench --out "$results" --vmzip "$build"/bin/vmzip "$@" | tee "$results/report.md"
gnuplot -e "dir='$results'" benchmarks/plot.gp
echo "charts: $results/*.png"
