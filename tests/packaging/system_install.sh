#!/usr/bin/env bash
# system_install.sh SAMPLE WORKDIR PYTHON MAJOR DEB...
# With VELMOR_TEST_SYSTEM_INSTALL=1 (as root): installs the packages on this machine with apt; the
# loader's cache then knows libVelmor.so.MAJOR, pkg-config finds velmor in the system's paths, and
# /usr/bin/vmzip compresses and restores SAMPLE with the installed library. Skipped (77) otherwise.
# system_remove.sh takes the packages off again.
set -euo pipefail
if [[ ${VELMOR_TEST_SYSTEM_INSTALL:-0} != 1 ]]; then
    echo "VELMOR_TEST_SYSTEM_INSTALL=1 installs the packages on this machine"
    exit 77
fi
here=$(dirname "$0")
sample=$1 work=$2 python=$3 major=$4
shift 4
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@"
ldconfig -p | grep -F "libVelmor.so.$major "
[[ $(pkg-config --libs velmor | sed 's/ *$//') == -lVelmor ]]
libdir=$(dirname "$(ldconfig -p | sed -n "s/.*libVelmor.so.$major .*=> //p" | head -n1)")
"$here/check_links.sh" /usr/bin/vmzip "libVelmor.so.$major=$libdir"
"$here/vmzip_round_trip.sh" /usr/bin/vmzip "$sample" "$work" "$python"
