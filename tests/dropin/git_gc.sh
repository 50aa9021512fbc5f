#!/usr/bin/env bash
# git_gc.sh REPO COPY PRELOAD
# Copies the repository REPO to a fresh COPY and runs `git gc` there with the library PRELOAD
# preloaded, which packs every object; REPO keeps its loose objects for the other checks.
set -euo pipefail
repo=$1 copy=$2 preload=$3
rm -rf "$copy"
cp -a "$repo" "$copy"
env LD_PRELOAD="$preload" git -C "$copy" gc -q
find "$copy/.git/objects/pack" -name '*.pack'
