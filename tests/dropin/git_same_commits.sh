#!/usr/bin/env bash
# git_same_commits.sh REPO OTHER
# The two repositories' HEAD commits and trees have the same ids: the same content, byte for byte.
set -euo pipefail
ids=$(git -C "$1" rev-parse HEAD "HEAD^{tree}")
other=$(git -C "$2" rev-parse HEAD "HEAD^{tree}")
if [[ $ids != "$other" ]]; then
    echo "$1:"$'\n'"$ids"$'\n'"$2:"$'\n'"$other"
    exit 1
fi
echo "$ids"
