#!/usr/bin/env bash
# Capture-file reading speed: a pcap of 2,000,000 frames of 64 bytes from 35 stations, read
# side by side by tcpdump, tshark (when installed), the minimal pcap_loop (min_pcap_file) and
# Quorvane's replay path when QUORVANE_REPLAY_CMD gives it. Prints frames per second, best
# of three runs each, and the ratios to the minimal loop.
#
#   bench/bench_replay.sh [BUILD_DIR]        (build-bench; run by `make bench`)
#
# QUORVANE_REPLAY_CMD: a command line that reads the file given after it as fast as it can
# and exits; by default quorvane_replay_path from the build (the real replay path and monitor
# loop on the headless console), and empty to leave it out. BENCH_REPLAY_FRAMES changes the
# file's size.
set -u
build=${1:-build-bench}
frames=${BENCH_REPLAY_FRAMES:-2000000}
stations=35
runs=3
source "$(dirname "$0")/bench_lib.sh"
gen=$(tool gen_capture)
minimal=$(tool min_pcap_file)
: "${QUORVANE_REPLAY_CMD=$(tool quorvane_replay_path)}"
echo "== capture file replay =="
for tool in "$gen" "$minimal"; do
    [ -x "$tool" ] || { echo "bench_replay: $tool is missing (build with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bench-replay.XXXXXX")
trap 'rm -rf "$work"' EXIT
file=$work/replay.pcap
"$gen" "$file" "$frames" "$stations" 4000 || { echo "bench_replay: cannot write $file" >&2; exit 1; }
counted=$("$minimal" "$file")
[ "$counted" = "frames $frames stations $stations" ] ||
    { echo "bench_replay: the file reads as '$counted'" >&2; exit 1; }

# best LABEL COMMAND...: the shortest of three whole runs, output thrown away.
rows=()
best() {
    local label=$1 shortest='' start end elapsed i
    shift
    for ((i = 0; i < runs; i++)); do
        start=$EPOCHREALTIME
        if ! "$@" > /dev/null 2> "$work/err"; then
            rows+=("$label|failed: $(head -c 200 "$work/err" | tr '\n' ' ')")
            return
        fi
        end=$EPOCHREALTIME
        elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
        if [ -z "$shortest" ] || awk -v a="$elapsed" -v b="$shortest" 'BEGIN { exit !(a < b) }'; then
            shortest=$elapsed
        fi
    done
    rows+=("$label|$shortest")
}

best "min_pcap_file (pcap_loop)" "$minimal" "$file"
if command -v tcpdump > /dev/null 2>&1; then
    best "TZ=UTC tcpdump -e -nn -r" env TZ=UTC tcpdump -e -nn -r "$file"
else
    rows+=("tcpdump|skipped: tcpdump is not installed")
fi
if command -v tshark > /dev/null 2>&1; then
    best "tshark -q -z endpoints,eth" tshark -r "$file" -q -z endpoints,eth
else
    rows+=("tshark|skipped: tshark is not installed")
fi
if [ -n "${QUORVANE_REPLAY_CMD:-}" ]; then
    read -ra words <<< "$QUORVANE_REPLAY_CMD"
    best "quorvane" "${words[@]}" "$file"
else
    rows+=("quorvane|skipped: QUORVANE_REPLAY_CMD is not set")
fi

base=${rows[0]#*|}
printf '\n%-30s %9s %12s %10s\n' reader "best s" "frames/s" "vs minimal"
for row in "${rows[@]}"; do
    label=${row%%|*}
    seconds=${row#*|}
    if ! [[ $seconds =~ ^[0-9.]+$ ]]; then
        printf '%-30s %s\n' "$label" "$seconds"
        continue
    fi
    awk -v l="$label" -v s="$seconds" -v b="$base" -v n="$frames" 'BEGIN {
        printf "%-30s %9.3f %12.0f %9.3fx\n", l, s, n / s, b / s }'
done
echo "($frames frames of 64 bytes from $stations stations, snaplen 64; best of $runs runs," \
    "whole process wall time; vs minimal: its frames/s over the minimal loop's)"
if [ -n "${QUORVANE_REPLAY_CMD:-}" ]; then
    read -ra words <<< "$QUORVANE_REPLAY_CMD"
    echo "quorvane's own count: $("${words[@]}" "$file" 2>&1 | head -n 1)"
fi
