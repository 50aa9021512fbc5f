#!/usr/bin/env bash
# Checks the style of the tree: every C and C++ source against .clang-format (clang-format
# --dry-run -Werror) and every shell script with shellcheck. The files are those git knows or would
# add (tracked, and new ones not ignored); shell scripts are *.sh files and files whose first line
# starts a shell. Lists every file that fails; exits non-zero when any does.
#
#   scripts/check-style.sh        (CLANG_FORMAT names another clang-format)
# Reformat a C or C++ file with `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}

sources=()
scripts=()
while IFS= read -r -d '' file; do
    [[ -f $file ]] || continue  # deleted in the work tree
    case $file in
        *.c | *.cc | *.cpp | *.cxx | *.h | *.hh | *.hpp) sources+=("$file") ;;
        *.sh) scripts+=("$file") ;;
        *)
            first=
            IFS= read -r first <"$file" || true
            if [[ $first =~ ^#!.*[/\ ](ba|da)?sh([[:space:]]|$) ]]; then
                scripts+=("$file")
            fi
            ;;
    esac
done < <(git ls-files -z --cached --others --exclude-standard)

failed=0
unformatted=()
for file in "${sources[@]}"; do
    if ! "$clang_format" --dry-run -Werror "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
    fi
done
if ((${#unformatted[@]})); then
    failed=1
    echo "clang-format: ${#unformatted[@]} of ${#sources[@]} C and C++ files differ from .clang-format:"
    for file in "${unformatted[@]}"; do
        echo "  $file"
        # The first difference; head ends the listing early.
        { "$clang_format" --dry-run "$file" 2>&1 || true; } | head -n 3 | sed 's/^/      /'
    done
else
    echo "clang-format: ${#sources[@]} C and C++ files formatted"
fi

if shellcheck "${scripts[@]}"; then
    echo "shellcheck: ${#scripts[@]} shell scripts clean"
else
    failed=1
    echo "shellcheck: findings above, in: $(shellcheck -f gcc "${scripts[@]}" | cut -d: -f1 | sort -u | tr '\n' ' ')"
fi
exit $failed
