#!/usr/bin/env bash
# zlib_dropin_programs.sh PROGRAM DROPIN_DIR SCRATCH [PROGRAM_PATH]
# Runs one of Debian's own programs with LD_LIBRARY_PATH=DROPIN_DIR, the folder that holds the
# drop-in zlib as libz.so.1, and checks that
#   - the loader bound the program's deflate calls into the drop-in (LD_DEBUG=bindings) and loaded
#     no other zlib;
#   - what it compressed restores with the system's zlib, in a run without the drop-in.
# PROGRAM is one of
#   python   Debian's python3: zlib.compress, zlib.compressobj with flushes and copy(), the gzip
#            module; restored by python3 on the system's zlib
#   git      init, add and commit of 300 files; then `git fsck --full --strict` on the system's zlib
#   convert  ImageMagick writes a 1024x1024 PNG; converted back to PPM on the system's zlib, it
#            must equal the picture it was made from
# PROGRAM_PATH is the program to run (default: python3, git or convert from /usr/bin).
set -euo pipefail
program=$1 dropin=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
trace=$scratch/bindings

# dropin COMMAND...: COMMAND with the drop-in in zlib's place, its bindings traced per process.
dropin() {
    env LD_LIBRARY_PATH="$dropin" LD_DEBUG=bindings LD_DEBUG_OUTPUT="$trace" "$@"
}

case $program in
    python)
        python=${4:-/usr/bin/python3}
        dropin "$python" -I -c '
import gzip, sys, zlib
out = sys.argv[1]
data = b"".join(b"line %d of the drop-in sample, %s\n" % (i, b"x" * (i % 37)) for i in range(120000))
open(out + "/compress.z", "wb").write(zlib.compress(data, 6))
packer = zlib.compressobj(9, zlib.DEFLATED, 31)
parts = [packer.compress(data[:1 << 20]), packer.flush(zlib.Z_SYNC_FLUSH)]
copy = packer.copy()
parts += [packer.compress(data[1 << 20:]), packer.flush()]
open(out + "/compressobj.gz", "wb").write(b"".join(parts))
open(out + "/copy.gz", "wb").write(b"".join(parts[:2]) + copy.flush())
with gzip.open(out + "/module.gz", "wb") as f:
    f.write(data)
open(out + "/data", "wb").write(data)
' "$scratch"
        "$python" -I -c '
import gzip, sys, zlib
out = sys.argv[1]
data = open(out + "/data", "rb").read()
assert zlib.decompress(open(out + "/compress.z", "rb").read()) == data, "compress"
assert zlib.decompress(open(out + "/compressobj.gz", "rb").read(), 31) == data, "compressobj"
assert zlib.decompress(open(out + "/copy.gz", "rb").read(), 31) == data[:1 << 20], "copy"
assert gzip.open(out + "/module.gz").read() == data, "gzip"
' "$scratch"
        ;;
    git)
        git=${4:-/usr/bin/git}
        repo=$scratch/repo
        export HOME=$scratch GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=Velmor GIT_COMMITTER_NAME=Velmor
        export GIT_AUTHOR_EMAIL=velmor@example.invalid GIT_COMMITTER_EMAIL=velmor@example.invalid
        mkdir -p "$repo"
        for i in $(seq 1 300); do
            # From a line to about 300 KiB, so that the largest objects pass one zlib-mode block.
            awk -v i="$i" 'BEGIN { for (n = 0; n <= i * i / 10; n++) print "file " i ", line " n " of the repository" }' >"$repo/f$i.txt"
        done
        dropin "$git" -C "$repo" init -q
        dropin "$git" -C "$repo" add .
        dropin "$git" -C "$repo" commit -q -m "three hundred files"
        "$git" -C "$repo" fsck --full --strict
        [[ $("$git" -C "$repo" ls-files | wc -l) -eq 300 ]]
        ;;
    convert)
        convert=${4:-/usr/bin/convert-im6.q16}
        "$convert" -size 1024x1024 -seed 7 plasma:fractal -depth 8 "$scratch/picture.ppm"
        dropin "$convert" "$scratch/picture.ppm" "$scratch/picture.png"
        "$convert" "$scratch/picture.png" -depth 8 "$scratch/restored.ppm"
        cmp "$scratch/picture.ppm" "$scratch/restored.ppm"
        ;;
    *)
        echo "unknown program $program" >&2
        exit 2
        ;;
esac

# Every binding of a deflate function goes to the drop-in, and no process loaded another zlib.
shopt -s nullglob
traces=("$trace".*)
[[ ${#traces[@]} -gt 0 ]] || {
    echo "no binding was traced" >&2
    exit 1
}
deflate_bindings=$(grep -h "normal symbol \`deflate" "${traces[@]}" || true)
if [[ -z $deflate_bindings ]]; then
    echo "$program bound no deflate function" >&2
    exit 1
fi
elsewhere=$(grep -v " to $dropin/libz.so.1 " <<<"$deflate_bindings" || true)
if [[ -n $elsewhere ]]; then
    echo "deflate functions bound outside the drop-in:" >&2
    echo "$elsewhere" >&2
    exit 1
fi
if grep -h "calling init: .*libz\.so" "${traces[@]}" | grep -v "$dropin/libz.so.1" >/dev/null; then
    echo "another zlib was loaded" >&2
    exit 1
fi
echo "$program: $(wc -l <<<"$deflate_bindings") deflate bindings, all into $dropin/libz.so.1"
