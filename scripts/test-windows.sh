#!/usr/bin/env bash
# Cross builds the library and the installer for Windows with mingw-w64 and tests them:
#   build-win32/  32-bit (preset win32): Velmor.dll, its import library, Setup.exe and the test
#                 programs, built and linked; 32-bit programs cannot run here, so only the DLL's
#                 export table is checked.
#   build-win64/  64-bit (preset win64): the same; the tests run under Wine, in a Wine prefix of the
#                 build's own (build-win64/wine), on a virtual X display (xvfb-run), and Setup.exe
#                 installs into and uninstalls from that prefix's registry, driven from outside by
#                 setup_driver.exe.
# Usage: scripts/test-windows.sh   (JOBS=n to change the parallelism, 2 by default)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${JOBS:-2}

wine64=$(dpkg -L wine64 2>/dev/null | grep -m1 '/wine64$' || true)
wineserver=${wine64%/*}/wineserver
if [[ ! -x $wine64 ]]; then
    echo "wine64 is not installed; run scripts/install-deps.sh" >&2
    exit 1
fi

build() {  # preset
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

echo "== 32-bit Windows (i686)"
build win32
ctest --preset win32

echo "== 64-bit Windows (x86-64)"
build win64

# Setup.exe is a GUI program in both builds: the Windows subsystem, no console.
for arch in i686:win32 x86_64:win64; do
    if ! "${arch%%:*}-w64-mingw32-objdump" -p "build-${arch##*:}/Compression/Installer/Setup.exe" |
        grep '^Subsystem.*(Windows GUI)' >/dev/null; then
        echo "build-${arch##*:}/Compression/Installer/Setup.exe is not a Windows GUI program" >&2
        exit 1
    fi
done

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

# Windows need a display: one virtual X display serves the tests and the installer's run, so that
# the prefix's desktop process, started by the first window, keeps a live display throughout.
echo "== tests under Wine, and Setup.exe installing and uninstalling"
# shellcheck disable=SC2016  # the inner shell expands its own arguments
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    ctest --preset win64 -j "$2"
    "$1/Compression/Installer/tests/win32/setup-under-wine.sh" "$1/build-win64"
    "$3" -w' bash "$root" "$jobs" "$wineserver"
