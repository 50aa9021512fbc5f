#!/usr/bin/env bash
# vmzip as a user meets it: round trips, and every failure with a clear message, a non-zero exit
# status and no half-written output left behind.
#   vmzip_test.sh VMZIP MAKE_CORPUS
set -u
vmzip=$1
make_corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
passed=0
failed=0

check() {  # description, then a command that must succeed
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $what"
    fi
}

# Runs vmzip; keeps its exit status in $status and its standard error in $err.
run() {
    "$vmzip" "$@" 2>err.txt
    status=$?
    err=$(cat err.txt)
}

"$make_corpus" mixed 9M data.bin
cp data.bin original.bin

run -q data.bin
check "compressing replaces the file by file.zz" test "$status" -eq 0 -a -f data.bin.zz -a ! -e data.bin
run -d data.bin.zz
check "decompressing restores the file" test "$status" -eq 0 -a ! -e data.bin.zz
check "the restored file is the original" cmp -s data.bin original.bin
run -k -9 -p 3 data.bin
check "-k keeps the input" test "$status" -eq 0 -a -f data.bin -a -f data.bin.zz
check "a summary names sizes, ratio and speed" grep -q "data.bin: .* -> .*%.*/s" err.txt
check "vmzip writes a zlib stream others read" sh -c 'pigz -d -z -c data.bin.zz | cmp -s - original.bin'
"$vmzip" -q <original.bin | "$vmzip" -d -q >filtered.bin
check "standard input to standard output, both ways" cmp -s filtered.bin original.bin
: >empty
run -q -k empty
check "an empty file compresses" test "$status" -eq 0 -a -f empty.zz
run -q -d -c empty.zz
check "and restores to nothing" test "$status" -eq 0

run -q -k data.bin
check "an existing output is not replaced" test "$status" -eq 1
check "... and the user is told" grep -q "already exists" err.txt

run missing.bin
check "a missing file fails" test "$status" -eq 1
check "... with the system's reason" grep -q "missing.bin: No such file or directory" err.txt

head -c 100000 data.bin.zz >cut.zz
run -d cut.zz
check "a truncated stream fails" test "$status" -eq 1 -a ! -e cut
check "... as corrupt input, keeping the input" sh -c 'grep -q "corrupt input" err.txt && test -f cut.zz'
cp data.bin.zz bad.zz
printf '\xff\xff\xff\xff' | dd of=bad.zz bs=1 seek=5000 conv=notrunc status=none
run -d bad.zz
check "a damaged stream fails without leaving output" test "$status" -eq 1 -a ! -e bad
ls ./*vmzip-* >/dev/null 2>&1
check "no temporary file is left behind" test $? -ne 0
cat data.bin.zz data.bin.zz >twice.zz
run -d twice.zz
check "data after the end of the stream is reported" sh -c 'test '"$status"' -eq 1 && grep -q "data after the end" err.txt'

run -q -c data.bin >/dev/full
check "a full disk fails" test "$status" -eq 1
check "... with the system's reason" grep -q "No space left on device" err.txt

run -p 0 data.bin
check "a thread count out of range is a usage error" test "$status" -eq 2
run -x data.bin
check "an unknown option is a usage error" sh -c 'test '"$status"' -eq 2 && grep -q "usage:" err.txt'

echo "$passed passed, $failed failed"
test "$failed" -eq 0
