#!/usr/bin/env bash
# Counts the system calls of a host that compresses small records one stream after another, with
# the drop-in zlib in zlib's place, and fails when any but memory allocation's grow with the
# number of streams: a stream must not ask the kernel for the processor count, the process id or
# anything else. The same host runs for a few streams and for a thousand more; a call that every
# stream made would show a thousand more times. Skips (exit 77) where strace cannot trace.
# Usage: small_streams_syscalls.sh HOST DROPIN_DIR SCRATCH
set -euo pipefail
host=$1 dropin=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
if ! strace -f -o /dev/null true 2>/dev/null; then
    echo "strace cannot trace here" >&2
    exit 77
fi

# calls CORE COUNT: "name calls" lines for the host's run, the drop-in in place.
calls() {
    local out=$scratch/$1-$2.txt
    env LD_LIBRARY_PATH="$dropin" VELMOR_CORE="$1" strace -f -c -U name,calls -o "$out" \
        "$host" "$2"
    awk '$1 ~ /^[a-z_0-9]+$/ && $2 ~ /^[0-9]+$/ { print $1, $2 }' "$out"
}

few=10 many=1010
status=0
for core in fast zlib; do
    declare -A before=()
    while read -r name count; do before[$name]=$count; done < <(calls "$core" $few)
    grown=0
    while read -r name count; do
        extra=$((count - ${before[$name]:-0}))
        case $name in
            total | brk | mmap | munmap | mremap | madvise) ;;
            *)
                # A call made per stream grows by a thousand; allow a few for the process's own
                # unrelated work.
                if ((extra >= 10)); then
                    echo "core $core: $name made $extra more calls for $((many - few)) more streams"
                    grown=1
                fi
                ;;
        esac
    done < <(calls "$core" $many)
    unset before
    if ((grown)); then
        status=1
    else
        echo "core $core: only memory allocation grows with the number of streams"
    fi
done
exit $status
