#!/usr/bin/env bash
# system_remove.sh MAJOR
# With VELMOR_TEST_SYSTEM_INSTALL=1 (as root): purges the packages that system_install.sh
# installed; none stays installed, the loader's cache forgets the library, and no file of theirs is
# left behind. Skipped (77) otherwise.
set -euo pipefail
if [[ ${VELMOR_TEST_SYSTEM_INSTALL:-0} != 1 ]]; then
    echo "VELMOR_TEST_SYSTEM_INSTALL=1 installs the packages on this machine"
    exit 77
fi
major=$1
packages=("libvelmor$major" libvelmor-dev velmor-tools)
mapfile -t files < <(dpkg -L "${packages[@]}" 2>/dev/null | grep -E 'Velmor|velmor|vmzip|Setup' || true)
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}"
status=0
if dpkg -l "${packages[@]}" 2>/dev/null | grep '^[ir]'; then
    echo "FAIL: still installed"
    status=1
fi
if ldconfig -p | grep libVelmor; then
    echo "FAIL: the loader's cache still has the library"
    status=1
fi
for file in "${files[@]}"; do
    if [[ -e $file ]]; then
        echo "FAIL: left behind: $file"
        status=1
    fi
done
exit $status
