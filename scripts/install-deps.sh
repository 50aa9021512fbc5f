#!/usr/bin/env bash
# Installs everything the project builds, tests and benchmarks with, from Debian's packages.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config git
    zlib1g-dev libgtest-dev libgmock-dev clang clang-format shellcheck libclang-rt-14-dev
    qt6-base-dev fonts-wine fonts-liberation xvfb xauth xdotool
    pigz gnuplot-nox python3 dpkg-dev time imagemagick libisal-dev isal libdeflate-tools strace
    g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev wine64 wine
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest libpython3.11-testsuite
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    SUDO=""
    [[ $(id -u) -eq 0 ]] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
