#!/usr/bin/env bash
# Cross builds the library and the installer for Windows with mingw-w64 and tests them, one
# workflow preset each (configure, build, test):
#   win32  build-win32/: Velmor.dll, its import library, Setup.exe and the test programs, built
#          and linked; 32-bit programs cannot run here, so only the DLL's export table and
#          Setup.exe's subsystem are checked.
#   win64  build-win64/: the same; every test runs under Wine, in a Wine prefix of the build's own
#          (build-win64/wine), on a virtual X display that ctest starts around the tests
#          (tests/wine), and Setup.exe installs into and uninstalls from that prefix's registry,
#          driven from outside by setup_driver.exe (test setup_under_wine, label wine).
# Usage: scripts/test-windows.sh   (JOBS=n to change the parallelism, 2 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-2} CTEST_PARALLEL_LEVEL=${JOBS:-2}

if ! dpkg -L wine64 2>/dev/null | grep -q '/wine64$'; then
    echo "wine64 is not installed; run scripts/install-deps.sh" >&2
    exit 1
fi
echo "== 32-bit Windows (i686)"
cmake --workflow --preset win32
echo "== 64-bit Windows (x86-64)"
cmake --workflow --preset win64
