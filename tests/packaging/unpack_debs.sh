#!/usr/bin/env bash
# unpack_debs.sh ROOT DEB...
# Unpacks the packages' files into a fresh ROOT with dpkg-deb, as installing them below ROOT would.
set -euo pipefail
root=$1
shift
rm -rf "$root"
mkdir -p "$root"
for deb in "$@"; do
    dpkg-deb -x "$deb" "$root"
done
find "$root" -type f -o -type l | sed "s|^$root/||" | sort
