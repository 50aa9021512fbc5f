#!/usr/bin/env bash
# The emulator of the Windows cross builds (mingw-w64-common.cmake): runs a program under wine64 in
# the build's own Wine prefix (<build>/wine), quietly and without offering to install Mono or
# Gecko, on the virtual display of the build's Wine session while one runs (tests/wine/session.sh,
# around ctest's tests), so that windows never appear on the user's screen.
#
#   wine-run.sh <wine64> <build folder> <program> [arguments]
#   wine-run.sh <wine64> <build folder> -- <command> [arguments]    any command in that environment
#   VELMOR_WINE_DLL_OVERRIDES   further DLL overrides for the program (e.g. zlib1=n)
set -euo pipefail
wine64=$1
build=$2
shift 2
export WINEPREFIX=$build/wine WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=${VELMOR_WINE_DLL_OVERRIDES:+;$VELMOR_WINE_DLL_OVERRIDES}"
if [[ -s $build/wine-session/display ]]; then
    DISPLAY=:$(<"$build/wine-session/display")
    export DISPLAY
    unset WAYLAND_DISPLAY
fi
if [[ ${1-} == -- ]]; then
    shift
    exec "$@"
fi
exec "$wine64" "$@"
