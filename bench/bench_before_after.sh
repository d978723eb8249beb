#!/usr/bin/env bash
# Two builds of Quorvane side by side in one run, to show what a change costs: the monitor's
# pass against its floor (bench_monitor) and the replay path on a 2 M-frame capture, runs
# alternating between the builds, each figure the median of 5; and, as root, the live path over
# a veth pair (bench_live.sh's minimal loop and path rows, stalls and goals, once a build).
#
#   bench/bench_before_after.sh BEFORE_BUILD AFTER_BUILD
#
# Both folders are bench builds (-DQUORVANE_BENCH=ON), e.g. an older commit's worktree built
# with `cmake --preset bench` and this one's build-bench. BENCH_RUNS changes the 5;
# BENCH_SKIP_LIVE leaves the live path out.
set -u
[ $# -eq 2 ] || { echo "usage: $0 BEFORE_BUILD AFTER_BUILD" >&2; exit 2; }
before=$1
after=$2
runs=${BENCH_RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-before-after.XXXXXX")
trap 'rm -rf "$work"' EXIT

# median: the middle of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "== the monitor's pass, ns per pass (median of $runs runs each, alternating) =="
for ((i = 0; i < runs; i++)); do
    for side in before after; do
        dir=${!side}
        "$dir/bench_monitor" --benchmark_format=csv 2> /dev/null |
            awk -F, -v s="$side" 'NR > 1 && $1 !~ /^"?name/ { gsub(/"/, "", $1); print s "," $1 "," $3 }' \
                >> "$work/monitor.csv"
    done
done
printf '%-28s %12s %12s %8s\n' benchmark before after ratio
cut -d, -f2 "$work/monitor.csv" | sort -u | while read -r name; do
    b=$(awk -F, -v n="$name" '$1 == "before" && $2 == n { print $3 }' "$work/monitor.csv" | median)
    a=$(awk -F, -v n="$name" '$1 == "after" && $2 == n { print $3 }' "$work/monitor.csv" | median)
    [ -n "$b" ] && [ -n "$a" ] || continue
    awk -v n="$name" -v b="$b" -v a="$a" 'BEGIN { printf "%-28s %12.2f %12.2f %7.3fx\n", n, b, a, a / b }'
done

echo
echo "== the replay path, 2 000 000 frames of 64 bytes from 35 stations (median wall s of $runs) =="
source "$here/bench_lib.sh"
# A program of the given build.
of() { local build=$1; tool "$2"; }
"$(of "$after" gen_capture)" "$work/replay.pcap" 2000000 35 4000 ||
    { echo "bench_before_after: cannot write the capture" >&2; exit 1; }
for ((i = 0; i < runs; i++)); do
    for side in before after; do
        tool=$(of "${!side}" quorvane_replay_path)
        start=$EPOCHREALTIME
        "$tool" "$work/replay.pcap" > /dev/null 2>&1
        end=$EPOCHREALTIME
        awk -v s="$side" -v a="$start" -v b="$end" 'BEGIN { printf "%s %.6f\n", s, b - a }' >> "$work/replay.txt"
    done
done
b=$(awk '$1 == "before" { print $2 }' "$work/replay.txt" | median)
a=$(awk '$1 == "after" { print $2 }' "$work/replay.txt" | median)
awk -v b="$b" -v a="$a" 'BEGIN { printf "before %.3f s, after %.3f s: %.3fx\n", b, a, a / b }'

echo
echo "== the live path (bench_live.sh with each build's quorvane_live_path) =="
if [ -n "${BENCH_SKIP_LIVE:-}" ]; then
    echo "skipped: BENCH_SKIP_LIVE is set"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the live path needs root for its network namespaces"
    exit 0
fi
for side in before after; do
    tool=$(of "${!side}" quorvane_live_path)
    echo "-- $side ($tool)"
    BENCH_LIVE_PATH="$tool" BENCH_LIVE_RECEIVERS="minimal path" BENCH_LIVE_STALLS="minimal path" \
        bash "$here/bench_live.sh" "$after" | sed -n '/^Each receiver/,$p' || true
done
