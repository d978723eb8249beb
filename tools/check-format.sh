#!/usr/bin/env bash
# Every tracked C and C++ file as `make format` leaves it: clang-format --dry-run --Werror with
# the tree's .clang-format. Version 14 it must be, since other versions lay some constructs
# out differently (CLANG_FORMAT names the binary, clang-format-14 unless told).
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-clang-format-14}
if ! "$format" --version 2> /dev/null | grep -q 'version 14\.'; then
    echo "check-format: needs clang-format 14: install the Debian package clang-format-14" >&2
    exit 1
fi

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if ! "$format" --dry-run --Werror "${files[@]}" 2> "$out"; then
    echo "check-format: not as clang-format leaves them (make format fixes them):" >&2
    grep -oE '^[^ :]+:[0-9]+:[0-9]+: error:' "$out" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2 ||
        cat "$out" >&2  # no file named: clang-format itself failed
    exit 1
fi
echo "check-format: ${#files[@]} files as clang-format leaves them"
