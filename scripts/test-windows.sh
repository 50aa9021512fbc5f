#!/usr/bin/env bash
# Cross builds the library for Windows with mingw-w64 and tests it:
#   build-win64/  64-bit: Velmor.dll, its import library and the test programs; the tests run under
#                 Wine, in a Wine prefix of the build's own (build-win64/wine).
#   build-win32/  32-bit: Velmor.dll and its import library, built and its exports checked; 32-bit
#                 programs cannot run here.
# Usage: scripts/test-windows.sh   (JOBS=n to change the build's parallelism, 2 by default)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-2}

wine64=$(dpkg -L wine64 2>/dev/null | grep -m1 '/wine64$' || true)
wineserver=${wine64%/*}/wineserver
if [[ ! -x $wine64 ]]; then
    echo "wine64 is not installed; run scripts/install-deps.sh" >&2
    exit 1
fi

# Configures (once, with Ninja) and builds one target. The installer, the command-line program and
# the benchmarks are left out: only the library and its tests are built for Windows here.
build() {
    local dir=$1 toolchain=$2
    shift 2
    local generator=()
    [[ -f $root/$dir/CMakeCache.txt ]] || generator=(-G Ninja)
    cmake -S "$root" -B "$root/$dir" "${generator[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$toolchain.cmake" \
        -DVELMOR_WARNINGS_AS_ERRORS=ON \
        -DVELMOR_BUILD_INSTALLER=OFF -DVELMOR_BUILD_TOOLS=OFF -DVELMOR_BUILD_BENCHMARKS=OFF "$@"
    cmake --build "$root/$dir" -j "$jobs"
}

echo "== 32-bit Windows (i686)"
build build-win32 mingw-w64-i686 -DVELMOR_BUILD_TESTS=OFF
cmake -DOBJDUMP=i686-w64-mingw32-objdump -DLIBRARY="$root/build-win32/Compression/Orandel/bin/Velmor.dll" \
    -DEXPECTED="$root/Compression/Orandel/tests/expected_exports.txt" \
    -P "$root/Compression/Orandel/tests/CheckExportsWin32.cmake"

echo "== 64-bit Windows (x86-64)"
build build-win64 mingw-w64-x86_64 -DVELMOR_BUILD_TESTS=ON

# The same prefix and settings as the tests' emulator (cmake/toolchains/mingw-w64-common.cmake).
export WINEPREFIX=$root/build-win64/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY WAYLAND_DISPLAY
# The prefix is created before the tests, so that tests run side by side do not race to create it.
# The prefix's wineserver is stopped when the script ends, however it ends.
trap '"$wineserver" -k 2>/dev/null || true' EXIT
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "== creating the Wine prefix $WINEPREFIX"
    "$wine64" wineboot --init >/dev/null 2>&1
    "$wineserver" -w
fi

echo "== tests under Wine"
ctest --test-dir "$root/build-win64" -j "$jobs" --output-on-failure --timeout 600
