#!/usr/bin/env bash
# consumer_pkg_config.sh SOURCE BUILD PKG_CONFIG_DIR [SYSROOT]
# Builds the consumer example in a fresh BUILD folder with its Makefile, which asks pkg-config for
# velmor (velmor.pc from PKG_CONFIG_DIR, its paths below SYSROOT when given) and records the
# library's folder as the program's run path; warnings are errors.
set -euo pipefail
source=$1 build=$2 pc_dir=$3 sysroot=${4:-}
rm -rf "$build"
mkdir -p "$build"
PKG_CONFIG_PATH=$pc_dir PKG_CONFIG_SYSROOT_DIR=$sysroot make -C "$build" -f "$source/Makefile" \
    VPATH="$source" RPATH=1 CFLAGS="-O2 -Wall -Wextra -Werror"
