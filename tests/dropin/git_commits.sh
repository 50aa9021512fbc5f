#!/usr/bin/env bash
# git_commits.sh REPO MAKE_CORPUS [PRELOAD]
# Makes a fresh repository REPO with two commits: 24 text files of many sizes (written by the
# corpus generator MAKE_CORPUS), then a change to four of them. With PRELOAD, git runs with that
# library preloaded; the repository compresses at level 6 (core.compression), which
# git_written_by.sh repeats. Every run gives the same commit ids: the author, committer and dates
# come from the environment.
set -euo pipefail
repo=$1 make_corpus=$2
run=()
[[ -z ${3:-} ]] || run=(env "LD_PRELOAD=$3")
rm -rf "$repo"
"${run[@]}" git init -q "$repo"
git -C "$repo" config core.compression 6
for i in $(seq 0 23); do
    # From a few bytes to a quarter of a megabyte, each file from its own seed.
    "$make_corpus" text $((i * 7 % 24 * 11000 + 7)) "$repo/file$i.txt" $((i + 1))
done
"${run[@]}" git -C "$repo" add .
"${run[@]}" git -C "$repo" commit -q -m first
for i in 0 1 2 3; do
    echo "change $i" >>"$repo/file$i.txt"
done
"${run[@]}" git -C "$repo" commit -q -a -m second
git -C "$repo" log --oneline
