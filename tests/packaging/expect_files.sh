#!/usr/bin/env bash
# expect_files.sh tree DIR NAME...   the files and symbolic links below DIR, relative to it
# expect_files.sh deb FILE NAME...   the files and symbolic links a Debian package installs
# expect_files.sh debs DIR NAME...   the Debian packages in DIR
# Passes when the listing holds exactly the given names; otherwise shows the difference.
set -euo pipefail
export LC_ALL=C
what=$1 where=$2
shift 2
case $what in
    tree) actual=$(cd "$where" && find . -type f -o -type l | sed 's|^\./||' | sort) ;;
    deb) actual=$(dpkg-deb -c "$where" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | sort) ;;
    debs) actual=$(find "$where" -maxdepth 1 -name '*.deb' -printf '%f\n' | sort) ;;
    *)
        echo "expect_files.sh: unknown listing '$what'" >&2
        exit 2
        ;;
esac
expected=$(printf '%s\n' "$@" | sort)
if [[ $actual != "$expected" ]]; then
    echo "expected (<) and found (>) in $where:"
    diff <(echo "$expected") <(echo "$actual")
    exit 1
fi
echo "$where: the $# expected names"
