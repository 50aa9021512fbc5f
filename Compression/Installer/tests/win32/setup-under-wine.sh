#!/usr/bin/env bash
# Runs Setup.exe under Wine against the Wine prefix's own registry, driven by setup_driver.exe:
# leave the wizard, install, refuse to uninstall, uninstall. After each step the uninstall entry
# is checked with `wine64 reg query`. Needs an X display (run it under xvfb-run) and WINEPREFIX.
# Usage: setup-under-wine.sh <64-bit build folder>
set -euo pipefail
build=$1
wine64=$(dpkg -L wine64 2>/dev/null | grep -m1 '/wine64$')
installer=$build/Compression/Installer
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmor 1.5'

# A folder with a blank and "-u" in its name: neither may change what Setup does.
folder="$installer/tests/Velmor -u tools"
mkdir -p "$folder"
cp "$installer/Setup.exe" "$folder/Setup.exe"
program=$("$wine64" winepath -w "$folder/Setup.exe" | tr -d '\r')

drive() { "$wine64" "$installer/tests/setup_driver.exe" "$@"; }
query() { "$wine64" reg query "$key" 2>&1 | tr -d '\r'; }
expect_no_entry() {
    if "$wine64" reg query "$key" >/dev/null 2>&1; then
        echo "FAILED: the entry exists after $1:" >&2
        query >&2
        exit 1
    fi
    echo "  reg query: no entry after $1"
}
expect_entry() {
    local entry
    entry=$(query)
    if ! grep -qxF "    DisplayName    REG_SZ    Velmor 1.5" <<<"$entry" ||
        ! grep -qxF "    UninstallString    REG_SZ    \"$program\" -u" <<<"$entry" ||
        [[ $(grep -c REG_ <<<"$entry") != 2 ]]; then
        echo "FAILED: unexpected entry after $1:" >&2
        echo "$entry" >&2
        exit 1
    fi
    echo "  reg query: the entry after $1:"
    grep REG_ <<<"$entry"
}

"$wine64" reg delete "$key" /f >/dev/null 2>&1 || true  # left over from an interrupted run
drive leave "$program"
expect_no_entry "Cancel and Exit"
drive install "$program"
expect_entry "Install"
drive uninstall-no
expect_entry "No to uninstalling"
drive uninstall-yes
expect_no_entry "Yes to uninstalling"
echo "Setup.exe under Wine: passed"
