#!/usr/bin/env bash
# Checks what users get: the installed tree, a host project built against it, the Debian packages,
# and drop-in use of the library by unmodified programs through LD_PRELOAD.
#
#   1. install   build-pkg/ (Release, prefix /usr, no tests or benchmarks) is installed into a scratch
#                prefix with `cmake --install --prefix`; its file list, SONAME, pkg-config file and
#                programs are checked.
#   2. consumer  examples/consumer is built against that prefix with find_package(Velmor) and with
#                pkg-config, and run.
#   3. packages  CPack builds the Debian packages; their fields and contents are checked, apt checks
#                that their dependencies resolve (simulated), and they are unpacked into a scratch
#                root with `dpkg-deb -x`, from where vmzip and the consumer (CMake package and
#                pkg-config file of the package) run. With VELMOR_TEST_SYSTEM_INSTALL=1 (as root)
#                they are also installed on this machine with apt, checked, and removed again.
#   4. drop-in   with the installed library preloaded: Python's zlib module, a C program that calls
#                the zlib functions the library does not export, and git. Outputs are checked
#                without the preload.
#
# Usage: scripts/test-packaging.sh   (JOBS=n for the build's parallelism, 2 by default)
# Everything is written under build-pkg/; the scratch trees are made afresh in build-pkg/scratch/.
set -uo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-2}
build=$root/build-pkg
scratch=$build/scratch
prefix=$scratch/prefix
debroot=$scratch/debroot
# The system's own Python, as an unmodified program that links the system's zlib.
python=python3
[[ -x /usr/bin/python3 ]] && python=/usr/bin/python3

passed=0
failed=0
skipped=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# check DESCRIPTION COMMAND...: runs the command, prints its output indented, and counts the result.
check() {
    local what=$1
    shift
    if "$@" >"$log" 2>&1; then
        passed=$((passed + 1))
        echo "ok    $what"
        sed 's/^/        /' "$log" | tail -n 12
        return 0
    fi
    failed=$((failed + 1))
    echo "FAIL  $what"
    sed 's/^/        /' "$log" | tail -n 30
    return 1
}

skip() {
    skipped=$((skipped + 1))
    echo "skip  $1 (an earlier step failed)"
}

section() { echo; echo "== $1"; }

# The same text from a command and from what is expected, or both shown.
same_text() {  # expected actual
    [[ $1 == "$2" ]] && return 0
    diff <(echo "$1") <(echo "$2")
    return 1
}

# ---------------------------------------------------------------------------------------------
section "build ($build)"
configure_and_build() {
    local generator=()
    [[ -f $build/CMakeCache.txt ]] || generator=(-G Ninja)
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX=/usr -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_BENCHMARKS=OFF \
        -DVELMOR_WARNINGS_AS_ERRORS=ON &&
        cmake --build "$build" -j "$jobs"
}
if ! check "library, vmzip and Setup build" configure_and_build; then
    echo "$passed passed, $failed failed"
    exit 1
fi
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
major=${version%%.*}
rm -rf "$scratch"
mkdir -p "$scratch"

# A sample file for the programs: text with some repetition.
sample=$scratch/sample.txt
"$python" - "$sample" <<'EOF'
import random, sys
rng = random.Random(7)
words = [("w%d" % i).encode() * rng.randint(1, 3) for i in range(3000)]
with open(sys.argv[1], "wb") as f:
    f.write(b" ".join(rng.choice(words) for _ in range(700000)))
EOF

# ---------------------------------------------------------------------------------------------
section "install into $prefix"
check "cmake --install into a scratch prefix" cmake --install "$build" --prefix "$prefix"

expected_files="bin/Setup
bin/vmzip
include/velmor/velmor.h
$libdir/cmake/Velmor/VelmorConfig.cmake
$libdir/cmake/Velmor/VelmorConfigVersion.cmake
$libdir/cmake/Velmor/VelmorTargets-release.cmake
$libdir/cmake/Velmor/VelmorTargets.cmake
$libdir/libVelmor.so
$libdir/libVelmor.so.$major
$libdir/libVelmor.so.$version
$libdir/pkgconfig/velmor.pc"
check "installed files: exactly the expected ones" \
    same_text "$expected_files" "$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)"

library_links() {  # the symbolic links and the SONAME of the library in a lib folder
    local dir=$1
    [[ $(readlink "$dir/libVelmor.so") == libVelmor.so.$major ]] &&
        [[ $(readlink "$dir/libVelmor.so.$major") == libVelmor.so.$version ]] &&
        [[ -f $dir/libVelmor.so.$version && ! -L $dir/libVelmor.so.$version ]] &&
        readelf -d "$dir/libVelmor.so.$version" | grep -F "Library soname: [libVelmor.so.$major]"
}
check "library: SONAME libVelmor.so.$major, version $version, development link" \
    library_links "$prefix/$libdir"

check "pkg-config --cflags --libs velmor names the scratch prefix" \
    same_text "-I$prefix/include -L$prefix/$libdir -lVelmor" \
    "$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs velmor | sed 's/ *$//')"

# Whether a program loads libVelmor.so.<major> from the given folder.
loads_library_from() {  # program, folder
    local found
    found=$(ldd "$1" | sed -n "s/^[[:space:]]*libVelmor\.so\.$major => \([^ ]*\) .*/\1/p")
    echo "libVelmor.so.$major => $found"
    [[ -n $found && $(readlink -f "$found") == $(readlink -f "$2/libVelmor.so.$major") ]]
}

vmzip_round_trip() {  # vmzip; it must use the library beside it
    local vmzip=$1 lib_dir=$2
    loads_library_from "$vmzip" "$lib_dir" &&
        "$vmzip" -q <"$sample" >"$scratch/sample.zz" &&
        "$vmzip" -d -q <"$scratch/sample.zz" | cmp - "$sample" &&
        "$python" -c 'import sys, zlib; d = open(sys.argv[1], "rb").read(); \
            assert zlib.decompress(d) == open(sys.argv[2], "rb").read()' "$scratch/sample.zz" "$sample"
}
check "installed vmzip compresses and restores with the installed library" \
    vmzip_round_trip "$prefix/bin/vmzip" "$prefix/$libdir"
check "installed Setup is an executable that does not link the library" \
    bash -c "[[ -x '$prefix/bin/Setup' ]] && ! ldd '$prefix/bin/Setup' | grep -q libVelmor"

# ---------------------------------------------------------------------------------------------
section "consumer example against $prefix"
consumer_src=$root/examples/consumer
consumer_runs() {  # the program; it must take zlib's functions from the installed library alone
    local program=$1 lib_dir=$2
    loads_library_from "$program" "$lib_dir" &&
        ! ldd "$program" | grep -q 'libz\.so' &&
        "$program"
}
build_with_cmake() {  # build folder, prefix path
    cmake -S "$consumer_src" -B "$1" -DCMAKE_PREFIX_PATH="$2" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" &&
        cmake --build "$1"
}
build_with_pkg_config() {  # build folder, PKG_CONFIG_PATH [, sysroot]
    mkdir -p "$1" &&
        PKG_CONFIG_PATH=$2 PKG_CONFIG_SYSROOT_DIR=${3:-} make -C "$1" -f "$consumer_src/Makefile" \
            VPATH="$consumer_src" RPATH=1 CFLAGS="-O2 -Wall -Wextra -Werror"
}
check "consumer builds with find_package(Velmor)" build_with_cmake "$scratch/consumer-cmake" "$prefix"
check "consumer (find_package) runs and restores its data" \
    consumer_runs "$scratch/consumer-cmake/velmor_consumer" "$prefix/$libdir"
check "consumer builds with pkg-config" \
    build_with_pkg_config "$scratch/consumer-pc" "$prefix/$libdir/pkgconfig"
check "consumer (pkg-config) runs and restores its data" \
    consumer_runs "$scratch/consumer-pc/velmor_consumer" "$prefix/$libdir"

# ---------------------------------------------------------------------------------------------
section "Debian packages"
packages=$build/packages
rm -rf "$packages"
check "cpack -G DEB builds the packages" bash -c "cd '$build' && cpack -G DEB"
release=1
deb_runtime=$packages/libvelmor${major}_${version}-${release}_amd64.deb
deb_dev=$packages/libvelmor-dev_${version}-${release}_amd64.deb
deb_tools=$packages/velmor-tools_${version}-${release}_amd64.deb
check "three packages: libvelmor$major, libvelmor-dev, velmor-tools" \
    same_text "$(printf '%s\n' "$deb_dev" "$deb_runtime" "$deb_tools")" "$(ls "$packages"/*.deb)"

package_fields() {
    local deb depends
    for deb in "$deb_runtime" "$deb_dev" "$deb_tools"; do
        dpkg-deb -f "$deb" Package Version Architecture Depends
        # The library installs beside zlib: no package may provide, replace or break another.
        if dpkg-deb -f "$deb" Provides Replaces Conflicts Breaks | grep .; then
            echo "$deb: claims to provide, replace or conflict"
            return 1
        fi
    done
    depends=$(dpkg-deb -f "$deb_dev" Depends)
    [[ $depends == *"libvelmor$major (= $version-$release)"* && $depends == *zlib1g-dev* ]] &&
        [[ $(dpkg-deb -f "$deb_tools" Depends) == *"libvelmor$major (= $version-$release)"* ]] &&
        [[ $(dpkg-deb -f "$deb_runtime" Depends) != *zlib* ]] &&
        dpkg-deb -I "$deb_runtime" shlibs | grep -Fx "libVelmor $major libvelmor$major (>= $version-$release)"
}
check "package fields: versions, dependencies, no claim on zlib1g" package_fields

deb_files() { dpkg-deb -c "$1" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | sort; }

check "package contents: runtime" same_text "usr/$libdir/libVelmor.so.$major
usr/$libdir/libVelmor.so.$version" "$(deb_files "$deb_runtime")"
check "package contents: development" same_text "usr/include/velmor/velmor.h
usr/$libdir/cmake/Velmor/VelmorConfig.cmake
usr/$libdir/cmake/Velmor/VelmorConfigVersion.cmake
usr/$libdir/cmake/Velmor/VelmorTargets-release.cmake
usr/$libdir/cmake/Velmor/VelmorTargets.cmake
usr/$libdir/libVelmor.so
usr/$libdir/pkgconfig/velmor.pc" "$(deb_files "$deb_dev")"
check "package contents: tools" same_text "usr/bin/Setup
usr/bin/vmzip" "$(deb_files "$deb_tools")"
check "apt resolves the packages' dependencies (simulated install)" \
    apt-get install --simulate -q "$deb_runtime" "$deb_dev" "$deb_tools"

unpack() {
    rm -rf "$debroot" && mkdir -p "$debroot" &&
        for deb in "$deb_runtime" "$deb_dev" "$deb_tools"; do dpkg-deb -x "$deb" "$debroot" || return 1; done
}
check "packages unpack into a scratch root ($debroot)" unpack
check "packaged library: SONAME, version and development link" library_links "$debroot/usr/$libdir"
check "packaged vmzip runs from the scratch root" \
    vmzip_round_trip "$debroot/usr/bin/vmzip" "$debroot/usr/$libdir"
check "consumer builds with the packaged CMake package" \
    build_with_cmake "$scratch/consumer-deb-cmake" "$debroot/usr"
check "consumer (packaged CMake package) runs" \
    consumer_runs "$scratch/consumer-deb-cmake/velmor_consumer" "$debroot/usr/$libdir"
check "consumer builds with the packaged velmor.pc" \
    build_with_pkg_config "$scratch/consumer-deb-pc" "$debroot/usr/$libdir/pkgconfig" "$debroot"
check "consumer (packaged velmor.pc) runs" \
    consumer_runs "$scratch/consumer-deb-pc/velmor_consumer" "$debroot/usr/$libdir"

if [[ ${VELMOR_TEST_SYSTEM_INSTALL:-0} == 1 ]]; then
    system_install() {
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb_runtime" "$deb_dev" "$deb_tools" &&
            ldconfig -p | grep -F "libVelmor.so.$major " &&
            [[ $(pkg-config --libs velmor | sed 's/ *$//') == -lVelmor ]] &&
            vmzip_round_trip /usr/bin/vmzip "$(dirname "$(ldconfig -p | sed -n "s/.*libVelmor.so.$major .*=> //p" | head -n1)")"
    }
    system_remove() {
        local files
        files=$(dpkg -L "libvelmor$major" libvelmor-dev velmor-tools | grep -E 'Velmor|velmor|vmzip|Setup')
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "libvelmor$major" libvelmor-dev velmor-tools &&
            ! dpkg -l "libvelmor$major" libvelmor-dev velmor-tools 2>/dev/null | grep -q '^[ir]' &&
            ! ldconfig -p | grep -q libVelmor &&
            for f in $files; do [[ ! -e $f ]] || { echo "left behind: $f"; return 1; }; done
    }
    check "apt installs the packages on this machine" system_install
    check "apt removes them and leaves no file behind" system_remove
fi

# ---------------------------------------------------------------------------------------------
preload=$prefix/$libdir/libVelmor.so.$major
section "drop-in with LD_PRELOAD=$preload"

# A guard against hanging only: each drop-in program finishes in seconds.
preloaded() {
    timeout 120 env LD_PRELOAD="$preload" "$@"
    local status=$?
    ((status != 124)) || echo "hang guard: '$*' had not finished after 120 s and was stopped"
    return $status
}

python_dir=$scratch/python
mkdir -p "$python_dir"
check "python zlib module, preloaded: runs on the engine (worker threads, joints)" \
    preloaded "$python" "$root/tests/dropin/python_zlib.py" produce "$python_dir" &&
    check "python zlib module: every output restores with the system zlib" \
        "$python" "$root/tests/dropin/python_zlib.py" verify "$python_dir"

calls=$scratch/unexported_calls
calls_dir=$scratch/unexported
mkdir -p "$calls_dir"
verify_unexported_streams() {
    "$python" - "$calls_dir" <<'EOF'
import os, sys, zlib
bits = {"zlib": 15, "gzip": 31, "raw": -15}
names = sorted(os.listdir(sys.argv[1]))
assert len(names) == 5, names
for name in names:
    with open(os.path.join(sys.argv[1], name), "rb") as f:
        data = zlib.decompress(f.read(), bits[name.split("-")[0]])
    assert len(data) == 1 << 20, name
    print(f"{name}: restores")
EOF
}
if check "unexported-call program builds against the system zlib" \
    cc -std=c11 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror \
    -o "$calls" "$root/tests/dropin/unexported_calls.c" -lz -ldl; then
    check "unexported calls on zlib's own state succeed (control, not preloaded)" "$calls" zlib
    check "unexported calls on the engine answer Z_STREAM_ERROR and change nothing (preloaded)" \
        preloaded "$calls" engine "$calls_dir" &&
        check "streams compressed around the refused calls restore with the system zlib" \
            verify_unexported_streams
fi

# git: the same two commits in a repository written with the library preloaded and in one written
# without it. Equal commit ids mean equal content; the objects' compressed bytes tell which
# compressor wrote them (tests/dropin/git_objects.py).
git_dir=$scratch/git
export HOME=$git_dir/home GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=Velmor GIT_COMMITTER_NAME=Velmor \
    GIT_AUTHOR_EMAIL=velmor@example.invalid GIT_COMMITTER_EMAIL=velmor@example.invalid \
    GIT_AUTHOR_DATE=2024-01-01T00:00:00Z GIT_COMMITTER_DATE=2024-01-01T00:00:00Z
mkdir -p "$HOME"
make_commits() {  # repository, command prefix (empty or "preloaded")
    local repo=$1 run=${2:-}
    $run git init -q "$repo" && git -C "$repo" config core.compression 6 &&
        "$python" - "$repo" <<'EOF' &&
import os, random, sys
rng = random.Random(11)
words = [("%x" % rng.getrandbits(24)).encode() for _ in range(400)]
for i in range(24):
    with open(os.path.join(sys.argv[1], f"file{i}.txt"), "wb") as f:
        f.write(b" ".join(rng.choice(words) for _ in range(rng.randint(1, 40000))))
EOF
        $run git -C "$repo" add . && $run git -C "$repo" commit -q -m first &&
        for i in 0 1 2 3; do echo "change $i" >>"$repo/file$i.txt"; done &&
        $run git -C "$repo" commit -q -a -m second
}
objects() { "$python" "$root/tests/dropin/git_objects.py" "$1/.git" 6; }
workers=$(getconf _NPROCESSORS_ONLN)
# Loose objects are written in two calls (header, then data), so each carries a joint whatever
# the worker count; a pack's objects are written in one call each and differ from zlib's only when
# they are cut into two or more slices.
engine_wrote() {  # kind (loose or packed): objects of that kind exist, none broken, all the engine's
    local counts
    counts=$(objects "$git_dir/preloaded") || return 1
    echo "$counts"
    [[ " $counts " =~ \ $1=([0-9]+)\ $1_other=([0-9]+)\ .*broken=0\  ]] || return 1
    local total=${BASH_REMATCH[1]} other=${BASH_REMATCH[2]}
    ((total > 0)) || return 1
    if [[ $1 == packed && $workers -lt 2 ]]; then
        echo "one worker per stream: packed objects may equal zlib's"
        return 0
    fi
    ((other == total))
}
zlib_wrote() {
    local counts
    counts=$(objects "$git_dir/plain") || return 1
    echo "$counts"
    [[ $counts == *" loose_other=0 "* && $counts == *" packed_other=0 "* && $counts == *" broken=0" ]]
}
files_restored() {
    rm -rf "$git_dir/restored" && mkdir "$git_dir/restored" &&
        git -C "$git_dir/preloaded" archive --format=tar HEAD | tar -x -C "$git_dir/restored" &&
        diff -r --exclude=.git "$git_dir/preloaded" "$git_dir/restored"
}
same_history() {
    same_text "$(git -C "$git_dir/plain" rev-parse HEAD "HEAD^{tree}")" \
        "$(git -C "$git_dir/preloaded" rev-parse HEAD "HEAD^{tree}")"
}
git_steps=(
    "git without the preload: control repository|make_commits $git_dir/plain"
    "git control: the object checker finds only zlib's own bytes|zlib_wrote"
    "git preloaded: init, add, commit, commit -a|make_commits $git_dir/preloaded preloaded"
    "git preloaded: the same commit and tree ids as the control|same_history"
    "git preloaded: every loose object written by the engine|engine_wrote loose"
    "git preloaded: gc|preloaded git -C $git_dir/preloaded gc -q"
    "git preloaded: packed objects written by the engine|engine_wrote packed"
    "git fsck --full --strict without the preload|git -C $git_dir/preloaded fsck --full --strict"
    "git archive without the preload gives back every file|files_restored"
)
git_failed=0
for step in "${git_steps[@]}"; do
    what=${step%%|*}
    if ((git_failed)); then
        skip "$what"
        continue
    fi
    # shellcheck disable=SC2086  # the step's command is split into words on purpose
    check "$what" ${step#*|} || git_failed=1
done

echo
((skipped)) && echo "$skipped skipped after a failure"
echo "$passed passed, $failed failed"
((failed == 0))
