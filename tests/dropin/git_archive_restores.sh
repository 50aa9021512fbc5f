#!/usr/bin/env bash
# git_archive_restores.sh REPO WORKDIR
# `git archive` of REPO's HEAD, unpacked into a fresh WORKDIR, gives back every file of REPO's work
# tree unchanged.
set -euo pipefail
repo=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
git -C "$repo" archive --format=tar HEAD | tar -x -C "$work"
diff -r --exclude=.git "$repo" "$work"
echo "$(find "$work" -type f | wc -l) files restored"
