#!/usr/bin/env bash
# vmzip as a user meets it: round trips, and every failure with a clear message, a non-zero exit
# status and no half-written output left behind, also when a signal ends it; the output's
# permissions, long names and a terminal on standard output.
#   vmzip_test.sh VMZIP MAKE_CORPUS
set -u
vmzip=$1
make_corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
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

# Runs vmzip; keeps its exit status in $status and its standard error in err.txt.
run() {
    "$vmzip" "$@" 2>err.txt
    status=$?
}

# STATUS NAME: the run succeeded and NAME holds the words again.
restored_from() { [[ $1 -eq 0 ]] && cmp -s words.txt "$2"; }
# STATUS NAME: the run failed for the name's length and kept NAME.
refused_keeping() { [[ $1 -eq 1 && -f $2 ]] && grep -q "File name too long" err.txt; }

# The name of a temporary output (.vmzip-XXXXXX) in this folder, if there is one.
temporary() {
    local file
    for file in .vmzip-* *.vmzip-*; do
        [[ -e $file ]] && echo "$file" && return
    done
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
check "no temporary file is left behind" test -z "$(temporary)"

# Streams back to back, as `vmzip -c a b` writes them, restore one after the other; anything else
# after a stream's end is refused, whole or cut short.
"$vmzip" -q -c original.bin empty original.bin >joined.zz
run -q -d joined.zz
check "streams back to back restore one after the other" \
    sh -c 'test '"$status"' -eq 0 && cat original.bin original.bin | cmp -s - joined'
while IFS='|' read -r what bytes; do
    { cat data.bin.zz && printf %b "$bytes"; } >trailing.zz
    run -q -d trailing.zz
    check "$what after a stream is refused" test "$status" -eq 1 -a ! -e trailing -a -f trailing.zz
    check "$what after a stream: ... as data after the end" grep -q "data after the end" err.txt
done <<'CASES'
one byte|\x78
text|some words
zero bytes|\0\0\0\0\0\0\0\0
CASES

run -q -c data.bin >/dev/full
check "a full disk fails" test "$status" -eq 1
check "... with the system's reason" grep -q "No space left on device" err.txt

run -p 0 data.bin
check "a thread count out of range is a usage error" test "$status" -eq 2
run -x data.bin
check "an unknown option is a usage error" sh -c 'test '"$status"' -eq 2 && grep -q "usage:" err.txt'

# Permissions: the output has the permission bits of its input whatever the umask, and so has the
# restored file; owner and group follow where the user may set them, and a group the output could
# not keep gets no more than everyone had.
echo "private words" >words.txt
while read -r mask mode; do
    cp words.txt perm.txt
    chmod "$mode" perm.txt
    (umask "$mask" && "$vmzip" -q perm.txt)
    check "umask $mask: a $mode file compresses to a $mode file" \
        test "$(stat -c %a perm.txt.zz 2>/dev/null)" = "$mode"
    (umask "$mask" && "$vmzip" -q -d perm.txt.zz)
    check "umask $mask: ... and is restored as a $mode file" \
        test "$(stat -c %a perm.txt 2>/dev/null)" = "$mode"
    rm -f perm.txt perm.txt.zz
done <<'CASES'
077 600
077 640
000 600
022 400
022 751
CASES
if [ "$(id -u)" -eq 0 ]; then
    cp words.txt owned.txt
    chown 12345:54321 owned.txt
    run -q owned.txt
    check "run by root, the output keeps owner and group" \
        test "$(stat -c %u:%g owned.txt.zz 2>/dev/null)" = 12345:54321
    # A user who may not give the output the source's group (nobody, not in group 54321), where
    # nobody may run this build of vmzip.
    as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
    chmod 755 "$work"
    mkdir shared
    chmod 777 shared
    cp words.txt shared/theirs.txt
    chown 65534:54321 shared/theirs.txt
    chmod 640 shared/theirs.txt
    if as_nobody "$vmzip" -q -c shared/theirs.txt >/dev/null 2>&1; then
        as_nobody "$vmzip" -q shared/theirs.txt
        check "an output left in another group gives that group nothing more than others had" \
            test "$(stat -c %a:%g shared/theirs.txt.zz 2>/dev/null)" = 600:65534
    else
        echo "skipped: user 65534 cannot run $vmzip"
    fi
fi

# Links: where the name is removed afterwards, a file with other names (which keep its data) and a
# symbolic link are left alone unless forced; -c removes nothing, nor does -k for other names.
cp words.txt linked.txt
ln linked.txt other-name.txt
run -q linked.txt
check "a file with another name is left alone" test "$status" -eq 1 -a -f linked.txt -a ! -e linked.txt.zz
check "... and the user is told" grep -q "linked.txt has 1 other link -- unchanged" err.txt
run -q -k linked.txt
check "-k compresses a file with another name" test "$status" -eq 0 -a -f linked.txt.zz
run -q -c linked.txt >/dev/null
check "-c compresses a file with another name" test "$status" -eq 0
ln linked.txt.zz other-name.zz
run -q -d linked.txt.zz
check "a compressed file with another name is left alone" test "$status" -eq 1 -a -f linked.txt.zz
rm -f linked.txt.zz other-name.zz
run -q -f linked.txt
check "-f compresses a file with another name" test "$status" -eq 0 -a -f linked.txt.zz -a ! -e linked.txt
check "... whose other name keeps the data" cmp -s other-name.txt words.txt
ln -s words.txt symbolic.txt
run -q symbolic.txt
check "a symbolic link is left alone" test "$status" -eq 1 -a -L symbolic.txt -a ! -e symbolic.txt.zz
check "... and the user is told" grep -q "symbolic.txt: is a symbolic link -- unchanged" err.txt
run -q -c symbolic.txt >symbolic.out
check "-c follows a symbolic link" test "$status" -eq 0 -a -s symbolic.out
run -q -f symbolic.txt
check "-f compresses what a symbolic link names, and removes the link" \
    test "$status" -eq 0 -a -f symbolic.txt.zz -a ! -L symbolic.txt -a -f words.txt
run -q -d symbolic.txt.zz
check "... which restores to the data" restored_from "$status" symbolic.txt

# Long names: the temporary name fits wherever the final one does.
for length in 245 252; do
    name=$(printf "%${length}s" "" | tr " " n)
    cp words.txt "$name"
    run -q "$name"
    check "a $length-character name compresses" test "$status" -eq 0 -a -f "$name.zz"
    run -q -d "$name.zz"
    check "... and is restored" restored_from "$status" "$name"
    rm -f "$name" "$name.zz"
done
name=$(printf "%253s" "" | tr " " n)
cp words.txt "$name"
run -q "$name"
check "a name with no room for the suffix fails at once, keeping the input" \
    refused_keeping "$status" "$name"
rm -f "$name"

# A write error stops the run at once, also while the input, a pipe that stalls, has no more
# data: at levels 1 to 5 a second thread reads ahead and waits for it. The producer ends when
# vmzip closes the pipe; the timeout only catches a hang.
for level in 1 9; do
    { head -c 30000000 /dev/urandom; while printf x; do sleep 1; done; } 2>/dev/null |
        timeout -k 5 30 "$vmzip" -"$level" >/dev/full 2>err.txt
    status=${PIPESTATUS[1]}
    check "-$level: a write error while the input stalls ends the run" test "$status" -eq 1
    check "-$level: ... with the system's reason" grep -q "No space left on device" err.txt
done

# Signals: a run ended by SIGHUP, SIGINT, SIGTERM, or the limits' SIGXCPU and SIGXFSZ, removes its
# partial output and dies of the signal. The signal comes as soon as the temporary output appears;
# compressing the input takes several seconds of processor time after that (128 MiB at level 9),
# far more than a loaded machine delays the signal, and far more than the one-second limit below.
# Job control gives the background run SIGINT, which a script's background jobs otherwise ignore.
"$make_corpus" mixed 128M large.bin
set -m
ulimit -c 0  # SIGXCPU and SIGXFSZ dump core by default
for signal in HUP INT TERM XCPU XFSZ; do
    "$vmzip" -q -9 -p 1 large.bin 2>err.txt &
    pid=$!
    partial=""
    for _ in $(seq 400); do
        partial=$(temporary)
        test -n "$partial" && break
        sleep 0.05
    done
    mode=$(stat -c %a "$partial" 2>/dev/null)
    kill -s "$signal" "$pid"
    wait "$pid" 2>/dev/null
    status=$?
    check "SIG$signal: the output is private while it is written" test "$mode" = 600
    check "SIG$signal: the run dies of the signal" test "$status" -eq $((128 + $(kill -l "$signal")))
    check "SIG$signal: ... leaving no partial output and the input" \
        test -z "$(temporary)" -a ! -e large.bin.zz -a -f large.bin
    rm -f ./.vmzip-* ./*.vmzip-*
done
set +m

# Limits the shell sets: a write beyond the file size limit and the CPU-time limit (soft; the hard
# limit kills at once) end the run the same way.
while IFS='|' read -r signal limit; do
    read -r -a limit <<<"$limit"
    (ulimit "${limit[@]}" && exec "$vmzip" -q -9 -k large.bin) 2>err.txt
    status=$?
    check "ulimit ${limit[*]}: the run dies of SIG$signal" test "$status" -eq $((128 + $(kill -l "$signal")))
    check "ulimit ${limit[*]}: ... leaving no partial output" test -z "$(temporary)" -a ! -e large.bin.zz
    rm -f ./.vmzip-* ./*.vmzip-*
done <<'CASES'
XFSZ|-f 64
XCPU|-S -t 1
CASES

# A file that grows while it is read may be missing data in the output: both are kept, and the
# user is told.
cp large.bin growing.bin
"$vmzip" -q -9 -p 1 growing.bin 2>err.txt &
pid=$!
for _ in $(seq 400); do
    test -n "$(temporary)" && break
    sleep 0.05
done
head -c 100000 words.txt >>growing.bin
wait "$pid"
status=$?
check "a file that grows while it is read fails" test "$status" -eq 1
check "... keeping input and output" test -f growing.bin -a -f growing.bin.zz
check "... and the user is told" grep -q "growing.bin: file size changed while zipping" err.txt
rm -f growing.bin growing.bin.zz

# A terminal gets no compressed data unless forced (-f); restored data it does get. `script`
# gives vmzip a terminal for standard output.
cp words.txt note.txt
"$vmzip" -q -k note.txt
while IFS='|' read -r arguments want pattern shown; do
    script -qec "'$vmzip' $arguments" /dev/null </dev/null >terminal.txt 2>&1
    status=$?
    check "vmzip $arguments on a terminal exits $want" test "$status" -eq "$want"
    grep -q "$pattern" terminal.txt
    found=$?
    check "vmzip $arguments on a terminal: \"$pattern\" $shown" \
        test "$found" -eq "$([ "$shown" = shown ] && echo 0 || echo 1)"
done <<'CASES'
-c note.txt|1|not written to a terminal|shown
-q <note.txt|1|not written to a terminal|shown
-q -c -f note.txt|0|not written to a terminal|not shown
-q -f <note.txt|0|not written to a terminal|not shown
-q -d -c note.txt.zz|0|private words|shown
CASES

echo "$passed passed, $failed failed"
test "$failed" -eq 0
