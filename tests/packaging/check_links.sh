#!/usr/bin/env bash
# check_links.sh PROGRAM RULE...
# Checks the shared libraries an executable loads, as the loader resolves them (ldd):
#   NAME=DIR    the library NAME resolves to the file NAME in DIR
#   !PATTERN    no line of ldd's matches the extended regular expression PATTERN
set -euo pipefail
program=$1
shift
if [[ ! -f $program || ! -x $program ]]; then
    echo "$program: not an executable file"
    exit 1
fi
links=$(ldd "$program")
echo "$links"
status=0
for rule in "$@"; do
    if [[ $rule == !* ]]; then
        if grep -E -- "${rule#!}" <<<"$links"; then
            echo "FAIL: links a library matching ${rule#!}"
            status=1
        fi
        continue
    fi
    name=${rule%%=*} dir=${rule#*=}
    found=$(awk -v name="$name" '$1 == name && $2 == "=>" {print $3}' <<<"$links")
    if [[ -z $found || $(readlink -f "$found") != $(readlink -f "$dir/$name") ]]; then
        echo "FAIL: $name resolves to '${found:-nothing}', expected $dir/$name"
        status=1
    fi
done
exit $status
