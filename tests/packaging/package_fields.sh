#!/usr/bin/env bash
# package_fields.sh RUNTIME_DEB DEV_DEB TOOLS_DEB MAJOR VERSION RELEASE
# The control fields of the three packages: the development and tools packages depend on exactly
# this runtime package, the development package on zlib1g-dev, the runtime package on no zlib;
# the runtime package's shlibs file names it for libVelmor.so.MAJOR; and no package provides,
# replaces, conflicts with or breaks another, because the library installs beside zlib.
set -euo pipefail
runtime=$1 dev=$2 tools=$3 major=$4 version=$5 release=$6
exact="libvelmor$major (= $version-$release)"
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
for deb in "$runtime" "$dev" "$tools"; do
    dpkg-deb -f "$deb" Package Version Architecture Depends
    claims=$(dpkg-deb -f "$deb" Provides Replaces Conflicts Breaks)
    [[ -z $claims ]] || fail "$deb claims to provide, replace or conflict: $claims"
done
depends=$(dpkg-deb -f "$dev" Depends)
[[ $depends == *"$exact"* ]] || fail "the development package does not depend on $exact"
[[ $depends == *zlib1g-dev* ]] || fail "the development package does not depend on zlib1g-dev"
[[ $(dpkg-deb -f "$tools" Depends) == *"$exact"* ]] || fail "the tools package does not depend on $exact"
[[ $(dpkg-deb -f "$runtime" Depends) != *zlib* ]] || fail "the runtime package depends on zlib"
shlibs="libVelmor $major libvelmor$major (>= $version-$release)"
dpkg-deb -I "$runtime" shlibs | grep -Fx "$shlibs" || fail "the runtime package's shlibs lacks '$shlibs'"
exit $status
