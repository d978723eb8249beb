#!/usr/bin/env bash
# Capture-file reading speed: for each station count (10, 5 000 and 65 000 by default), a pcap
# of 2,000,000 frames of 64 bytes, read side by side by the minimal pcap_loop (min_pcap_file:
# the same 64 KiB reads, a table big enough for every station), Quorvane's replay path when
# QUORVANE_REPLAY_CMD gives it, and on the first file tcpdump and tshark (when installed).
# Prints frames per second, best of three runs each, and the ratios to the minimal loop.
#
#   bench/bench_replay.sh [BUILD_DIR]        (build-bench; run by `make bench`)
#
# QUORVANE_REPLAY_CMD: a command line that reads the file given after it as fast as it can
# and exits; by default quorvane_replay_path from the build (the real replay path and monitor
# loop on the headless console), and empty to leave it out. BENCH_REPLAY_FRAMES changes the
# files' size, BENCH_REPLAY_STATIONS the station counts (a list).
set -u
build=${1:-build-bench}
frames=${BENCH_REPLAY_FRAMES:-2000000}
station_counts=${BENCH_REPLAY_STATIONS:-10 5000 65000}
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
# best LABEL COMMAND...: the shortest of three whole runs, output thrown away.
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

first=1
for stations in $station_counts; do
    file=$work/replay.pcap
    "$gen" "$file" "$frames" "$stations" 4000 || { echo "bench_replay: cannot write $file" >&2; exit 1; }
    counted=$("$minimal" "$file")
    [ "$counted" = "frames $frames stations $stations" ] ||
        { echo "bench_replay: the file reads as '$counted'" >&2; exit 1; }

    rows=()
    best "min_pcap_file (pcap_loop)" "$minimal" "$file"
    if [ "$first" = 1 ] && command -v tcpdump > /dev/null 2>&1; then
        best "TZ=UTC tcpdump -e -nn -r" env TZ=UTC tcpdump -e -nn -r "$file"
    elif [ "$first" = 1 ]; then
        rows+=("tcpdump|skipped: tcpdump is not installed")
    fi
    if [ "$first" = 1 ] && command -v tshark > /dev/null 2>&1; then
        best "tshark -q -z endpoints,eth" tshark -r "$file" -q -z endpoints,eth
    elif [ "$first" = 1 ]; then
        rows+=("tshark|skipped: tshark is not installed")
    fi
    if [ -n "${QUORVANE_REPLAY_CMD:-}" ]; then
        read -ra words <<< "$QUORVANE_REPLAY_CMD"
        if [ "${words[0]}" = "$(tool quorvane_replay_path)" ]; then
            best "quorvane counting engine" "${words[@]}" --engine "$file"
            best "quorvane engine + monitor" "${words[@]}" "$file"
        else
            best "quorvane" "${words[@]}" "$file"
        fi
    else
        rows+=("quorvane|skipped: QUORVANE_REPLAY_CMD is not set")
    fi

    base=${rows[0]#*|}
    printf '\n%d stations\n%-30s %9s %12s %10s %10s\n' "$stations" reader "best s" "frames/s" \
        "vs minimal" "time ratio"
    for row in "${rows[@]}"; do
        label=${row%%|*}
        seconds=${row#*|}
        if ! [[ $seconds =~ ^[0-9.]+$ ]]; then
            printf '%-30s %s\n' "$label" "$seconds"
            continue
        fi
        awk -v l="$label" -v s="$seconds" -v b="$base" -v n="$frames" 'BEGIN {
            printf "%-30s %9.3f %12.0f %9.3fx %9.2fx\n", l, s, n / s, b / s, s / b }'
    done
    echo "($frames frames of 64 bytes from $stations stations, each to the next, snaplen 64;" \
        "best of $runs runs, whole process wall time (the monitor's end comes at a 55 ms tick); vs minimal: its frames/s over the minimal loop's; time ratio:" \
        "its time over the minimal loop's, the goal 1.3x at most)"
    if [ -n "${QUORVANE_REPLAY_CMD:-}" ]; then
        read -ra words <<< "$QUORVANE_REPLAY_CMD"
        echo "quorvane's own count: $("${words[@]}" "$file" 2>&1 | head -n 1)"
        [ "${words[0]}" = "$(tool quorvane_replay_path)" ] &&
            echo "its engine alone: $("${words[@]}" --engine "$file" 2>&1 | head -n 1)"
    fi
    first=0
    rm -f "$file"
done
