#!/usr/bin/env bash
# Checks what users get: the installed tree, a host project built against it, the Debian packages,
# and drop-in use of the library by unmodified programs through LD_PRELOAD. The checks are the
# CTest tests with the label `packaging` (tests/packaging/CMakeLists.txt lists them), run in the
# release build for /usr, build-pkg/ (preset packaging).
#
# Usage: scripts/test-packaging.sh   (JOBS=n for the parallelism, 2 by default)
# With VELMOR_TEST_SYSTEM_INSTALL=1 (as root) the packages are also installed on this machine with
# apt, checked, and removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
cmake --preset packaging >/dev/null
cmake --build --preset packaging -j "$jobs"
ctest --preset packaging -j "$jobs"
