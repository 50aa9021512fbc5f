#!/usr/bin/env bash
# The Wine session around the tests of a Windows build; ctest runs `start` before the tests and
# `stop` after them (CTestCustom.cmake, written by tests/wine/CMakeLists.txt):
#   - the build's Wine prefix, created before the tests so that tests run side by side do not race
#     to create it;
#   - one virtual X display for every test, so that the prefix's desktop process, started by the
#     first window, keeps a live display throughout; the build's emulator (wine-run.sh) runs the
#     programs on it;
#   - one persistent wineserver for the whole run, warmed up by one program run alone first, so that
#     the prefix's services start once rather than in a race between tests started side by side
#     (seen: every Wine program of a run hanging when two started at once on a fresh prefix);
#   - at the end, the prefix's wineserver ended and waited for, then the display stopped.
#
#   session.sh start|stop <wine64> <build folder>
set -euo pipefail
action=$1
wine64=$2
build=$3
wineserver=${wine64%/*}/wineserver
session=$build/wine-session
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY WAYLAND_DISPLAY

stop() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    if [[ -f $session/xvfb.pid ]]; then
        local pid
        pid=$(<"$session/xvfb.pid")
        # Only the display this session started, not a process that took its number since.
        if [[ $(ps -o comm= -p "$pid" 2>/dev/null) == Xvfb ]]; then
            kill "$pid"
        fi
    fi
    rm -rf "$session"
}

case $action in
    start)
        stop  # what an interrupted run left
        if [[ ! -f $WINEPREFIX/system.reg ]]; then
            echo "creating the Wine prefix $WINEPREFIX"
            "$wine64" wineboot --init >/dev/null 2>&1
            "$wineserver" -w
        fi
        mkdir -p "$session"
        # Xvfb's own choice of a free display races with another Xvfb starting or ending at the
        # same time (another suite's): a display named explicitly is claimed through its lock
        # file, which only one server holds. Xvfb writes the number to descriptor 3 once it
        # accepts clients, or exits where the display is taken; then the next one is tried. It
        # never resets (a program connecting while the last one leaves would be refused).
        first=$((100 + $$ % 800))
        for display in $(seq "$first" $((first + 49))); do
            : >"$session/display"
            Xvfb ":$display" -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp \
                3>"$session/display" </dev/null >"$session/xvfb.log" 2>&1 &
            echo $! >"$session/xvfb.pid"
            # The bound only stops a hang; a loaded machine starts Xvfb within seconds.
            for _ in $(seq 600); do
                [[ -s $session/display ]] && break
                kill -0 "$(<"$session/xvfb.pid")" 2>/dev/null || break
                sleep 0.1
            done
            [[ -s $session/display ]] && break
        done
        if [[ ! -s $session/display ]]; then
            echo "Xvfb did not start:" >&2
            cat "$session/xvfb.log" >&2
            exit 1
        fi
        DISPLAY=:$(<"$session/display")
        export DISPLAY
        "$wineserver" -p </dev/null >/dev/null 2>&1
        "$wine64" cmd /c exit >/dev/null 2>&1 || true
        echo "Wine session: prefix $WINEPREFIX, display $DISPLAY"
        ;;
    stop)
        stop
        ;;
    *)
        echo "usage: session.sh start|stop <wine64> <build folder>" >&2
        exit 2
        ;;
esac
