#!/usr/bin/env bash
# Runs a preloaded host on a machine that reports 96 processors: /sys/devices/system/cpu/online is
# replaced in a private mount namespace. Skips (exit 77) where namespaces cannot be made.
# Usage: many_processors_test.sh HOST_TEST LIBRARY
set -euo pipefail
host=$1 library=$2
python=python3
[[ -x /usr/bin/python3 ]] && python=/usr/bin/python3

if ! unshare --mount true 2>/dev/null; then
    echo "cannot make a mount namespace here" >&2
    exit 77
fi
exec unshare --mount bash -s "$host" "$library" "$python" <<'INNER'
set -euo pipefail
host=$1 library=$2 python=$3
online=$(mktemp)
trap 'rm -f "$online"' EXIT
echo 0-95 >"$online"
mount --bind "$online" /sys/devices/system/cpu/online || exit 77
[[ $(getconf _NPROCESSORS_ONLN) == 96 ]] || exit 77
export LD_PRELOAD=$library VELMOR_EXPECT_PRELOADED=1
"$host" --gtest_filter='Preloaded.DefaultInitialisersWorkOnAnyProcessorCount'
"$python" -c '
import zlib
data = b"every core of a large machine " * 20000
c = zlib.compressobj()
packed = c.compress(data) + c.flush()
assert zlib.decompress(packed) == data
print("python compressobj on 96 processors: ok")
'
INNER
