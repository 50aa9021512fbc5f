#!/usr/bin/env bash
# git_written_by.sh zlib|engine-loose|engine-packed PYTHON REPO
# Tells from the compressed bytes which compressor wrote the repository's objects
# (git_objects.py, at the repositories' level 6), none of which may be broken:
#   zlib            every object, loose or packed, is zlib's own
#   engine-loose    loose objects exist and every one is the engine's: each is written in two
#                   calls (header, then data), so each carries a joint whatever the worker count
#   engine-packed   packed objects exist and every one is the engine's: a pack's objects are
#                   written in one call each and differ from zlib's only when cut into two or more
#                   slices, so with one worker per stream they may equal zlib's
set -euo pipefail
expect=$1 python=$2 repo=$3
counts=$("$python" "$(dirname "$0")/git_objects.py" "$repo/.git" 6)
echo "$counts"
count() { sed -n "s/.*\\b$1=\\([0-9]*\\).*/\\1/p" <<<"$counts"; }
if (($(count broken) != 0)); then
    echo "FAIL: broken objects"
    exit 1
fi
case $expect in
    zlib)
        (($(count loose_other) == 0 && $(count packed_other) == 0)) || {
            echo "FAIL: objects that zlib did not write"
            exit 1
        }
        ;;
    engine-loose | engine-packed)
        kind=${expect#engine-}
        total=$(count "$kind") other=$(count "${kind}_other")
        ((total > 0)) || {
            echo "FAIL: no $kind objects"
            exit 1
        }
        if [[ $kind == packed && $(getconf _NPROCESSORS_ONLN) -lt 2 ]]; then
            echo "one worker per stream: packed objects may equal zlib's"
            exit 0
        fi
        ((other == total)) || {
            echo "FAIL: $((total - other)) of $total $kind objects are zlib's own bytes"
            exit 1
        }
        ;;
    *)
        echo "git_written_by.sh: unknown expectation '$expect'" >&2
        exit 2
        ;;
esac
