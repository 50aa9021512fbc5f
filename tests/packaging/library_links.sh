#!/usr/bin/env bash
# library_links.sh LIBDIR MAJOR VERSION
# The library in LIBDIR as a distribution lays it out: libVelmor.so.VERSION a file whose SONAME is
# libVelmor.so.MAJOR, the runtime link libVelmor.so.MAJOR to it, and the development link
# libVelmor.so to the runtime link.
set -euo pipefail
dir=$1 major=$2 version=$3
status=0
expect() {  # what, actual, expected
    if [[ $2 == "$3" ]]; then
        echo "$1: $2"
    else
        echo "$1: '$2', expected '$3'"
        status=1
    fi
}
expect "libVelmor.so ->" "$(readlink "$dir/libVelmor.so")" "libVelmor.so.$major"
expect "libVelmor.so.$major ->" "$(readlink "$dir/libVelmor.so.$major")" "libVelmor.so.$version"
if [[ -f $dir/libVelmor.so.$version && ! -L $dir/libVelmor.so.$version ]]; then
    soname=$(readelf -d "$dir/libVelmor.so.$version" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
    expect "SONAME of libVelmor.so.$version" "$soname" "libVelmor.so.$major"
else
    echo "libVelmor.so.$version: not a file"
    status=1
fi
exit $status
