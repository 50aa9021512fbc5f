#!/usr/bin/env bash
# consumer_find_package.sh CMAKE SOURCE BUILD PREFIX
# Builds the consumer example in a fresh BUILD folder with find_package(Velmor), finding Velmor in
# PREFIX, with warnings as errors.
set -euo pipefail
cmake=$1 source=$2 build=$3 prefix=$4
rm -rf "$build"
"$cmake" -S "$source" -B "$build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror"
"$cmake" --build "$build"
