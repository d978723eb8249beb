#!/usr/bin/env bash
# clang-tidy 14 over every file under src/ in BUILD_DIR's compile database, with the checks of
# .clang-tidy. The warnings go to the terminal and to BUILD_DIR/tidy.log; a count of each
# check's warnings closes the output, a warning in a header counted once however many files
# include it. Warnings never fail it: the tree does not pass yet.
#
#   tools/tidy.sh BUILD_DIR [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/tidy.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}

if ! command -v run-clang-tidy-14 > /dev/null 2>&1; then
    echo "tidy: run-clang-tidy-14 not found: install the Debian package clang-tidy-14" >&2
    exit 1
fi
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json" >&2; exit 1; }

log=$build/tidy.log
# The regex picks this tree's src/ out of the database. clang-tidy fails only on an error (a
# file it could not compile), and that fails this too, after the count.
status=0
run-clang-tidy-14 -p "$build" -j "$jobs" -quiet "^$PWD/src/" 2>&1 | tee "$log.raw" || status=$?
sed 's/\x1b\[[0-9;]*m//g' "$log.raw" > "$log"
rm -f "$log.raw"

echo
echo "clang-tidy warnings per check (each place once):"
grep -E '^/[^ ]+:[0-9]+:[0-9]+: (warning|error): .*\[[^] ]+\]$' "$log" | sort -u |
    grep -oE '\[[^] ]+\]$' | tr -d '[]' | sort | uniq -c | sort -rn |
    awk '{ total += $1; print } END { printf "%7d in all\n", total }'
exit "$status"
