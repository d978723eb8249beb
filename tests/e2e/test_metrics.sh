#!/usr/bin/env bash
# The metrics file of the real program, as Prometheus's own tools read it. Quorvane runs with
# --metrics-file, once on its synthetic traffic and once replaying a file whose counts are
# known; each write is checked with promtool; no counter goes down across F7 or across
# leaving and entering the monitor again; a replayed file's stations carry its exact counts;
# the quit writes the file once more and leaves no temporary file. All the while the node
# exporter's textfile collector (on 127.0.0.1 only, always stopped) scrapes the folder
# without an error. A metrics file that cannot be made ends the program with exit code 1
# before the terminal is taken.
#
#   test_metrics.sh QUORVANE_BINARY
# Ends SKIPPED (exit code 77), once the rest has run, when promtool or the node exporter is
# missing.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/capture_lib.sh"
source "$(dirname "$0")/metrics_lib.sh"
binary=$(readlink -f "${1:?usage: test_metrics.sh QUORVANE_BINARY}")
export LC_ALL=C.UTF-8

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_SPLASH="K e l m a r t h"
EXPECT_MENU="Available Options"
EXPECT_LEGEND="F2-Stn ID  F3-Sort Stn"
EXPECT_NO_FILE_EXIT=1
EXPECT_FIRST_WRITE_S=6  # after entering the monitor
EXPECT_REWRITE_S=6      # a write at most every 5 s during a run
# The replayed file: the plan of capture_lib.sh, in a file whose name needs the escapes of a
# label and holds a byte that is not UTF-8 and control characters (each given as U+FFFD).
REPLAY_NAME=$'odd\n"x"\\\xff\e[2J.pcap'
REPLAY_LABEL='odd'$'\xef\xbf\xbd''\"x\"\\'$'\xef\xbf\xbd\xef\xbf\xbd''[2J.pcap'
NAMED_STATION=020000000001
NAMED_LABEL='Müller\"A\"\\'  # named so in the ethers file
# -------------------------------------------------------------------------------------------

missing=()
command -v promtool > /dev/null 2>&1 || missing+=(promtool)
exporter=$(command -v prometheus-node-exporter || command -v node_exporter)
[ -n "$exporter" ] || missing+=(prometheus-node-exporter)

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-metrics.XXXXXX")
textfiles=$work/textfiles
mkdir "$textfiles"
METRICS_FILE=$textfiles/quorvane.prom
METRICS_WORK=$work
exporter_pid=
cleanup() {
    if [ -n "$exporter_pid" ]; then
        kill "$exporter_pid" 2> /dev/null
        wait "$exporter_pid" 2> /dev/null
    fi
    e2e_cleanup
    rm -rf "$work"
}
trap cleanup EXIT

# A metrics file that cannot be made: its folder missing, a folder in its place. The cause in
# the system's words, as other tools give it.
mkdir "$work/folder.prom"
for refusal in "/nonexistent/quorvane.prom:No such file or directory" \
    "$work/folder.prom:a directory, not a regular file"; do
    path=${refusal%:*}
    e2e_refused_early "$EXPECT_NO_FILE_EXIT" "quorvane: $path: ${refusal##*:}" \
        "$binary" --metrics-file "$path"
done
[ -z "$(ls -A "$textfiles")" ] || e2e_fail "the check left: $(ls -A "$textfiles")"

# --- The node exporter, scraping at every poll ---------------------------------------------
url=
if [ -n "$exporter" ]; then
    # A free port: try a few at random, since another test may take one between look and bind.
    for _ in $(seq 1 20); do
        port=$((20000 + RANDOM % 40000))
        ss -Hltn "sport = :$port" 2> /dev/null | grep -q . && continue
        "$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
            --collector.textfile --collector.textfile.directory="$textfiles" \
            > "$work/exporter.log" 2>&1 &
        exporter_pid=$!
        deadline=$((SECONDS + 10))
        while [ $SECONDS -lt $deadline ] && kill -0 "$exporter_pid" 2> /dev/null; do
            if curl -sf --max-time 2 "http://127.0.0.1:$port/metrics" > /dev/null 2>&1; then
                url="http://127.0.0.1:$port/metrics"
                break
            fi
            sleep 0.1
        done
        [ -n "$url" ] && break
        kill "$exporter_pid" 2> /dev/null
        wait "$exporter_pid" 2> /dev/null
        exporter_pid=
    done
    [ -n "$url" ] || e2e_fail "the node exporter did not start: $(tail -n 5 "$work/exporter.log")"
fi

scrapes=0
scraped_packets=0  # the packet total the last scrape showed, in this program run
# Every scrape sees a whole file, and the packet total never goes down within one run.
scrape() {
    [ -n "$url" ] || return 0
    curl -sf --max-time 5 "$url" > "$work/scrape" || e2e_fail "the scrape failed"
    grep -qxF 'node_textfile_scrape_error 0' "$work/scrape" ||
        e2e_fail "the textfile collector failed: $(grep textfile "$work/scrape")"
    local packets
    # The exporter writes large values in exponent form.
    packets=$(awk '/^quorvane_packets_total\{/ { printf "%.0f", $NF }' "$work/scrape")
    if [ -n "$packets" ]; then
        [ "$packets" -ge "$scraped_packets" ] ||
            e2e_fail "the scraped packet total went from $scraped_packets to $packets"
        scraped_packets=$packets
    fi
    scrapes=$((scrapes + 1))
}
METRICS_WHILE_WAITING=scrape

# --- A run: into the monitor, F7, out and in again, quit -----------------------------------
# run_program SNAPSHOT_PREFIX ARGS...: leaves the writes seen in PREFIX.1 (the first in the
# monitor), .2 (after F7), .3 (after entering the monitor again) and .final (after the quit).
run_program() {
    local prefix=$1
    shift
    rm -f "$METRICS_FILE"
    METRICS_STAMP=
    scraped_packets=0
    {
        echo '#!/bin/sh'
        echo "cd '$work' || exit 99"
        printf 'exec %q' "$binary"
        printf ' %s' "$@"
        echo " --metrics-file '$METRICS_FILE' 2> '$work/stderr'"
    } > "$work/run.sh"
    chmod +x "$work/run.sh"
    e2e_start_monitor "$work/run.sh"
    # A write made at the menu (a real source is counted there too) is not the run's.
    METRICS_STAMP=$(metrics_stamp)
    metrics_next_write "$EXPECT_FIRST_WRITE_S" "$prefix.1"

    e2e_keys F7
    sleep 0.2
    metrics_next_write "$EXPECT_REWRITE_S" "$prefix.2"
    metrics_not_lower "$prefix.1" "$prefix.2"

    e2e_leave_monitor
    e2e_enter_monitor
    metrics_next_write "$EXPECT_REWRITE_S" "$prefix.3"
    metrics_not_lower "$prefix.2" "$prefix.3"

    e2e_quit_from_monitor
    metrics_next_write 1 "$prefix.final"
    metrics_not_lower "$prefix.3" "$prefix.final"
    scrape
    [ "$(ls -A "$textfiles")" = quorvane.prom ] || e2e_fail "left in the folder: $(ls -A "$textfiles")"
    [ -s "$work/stderr" ] && e2e_fail "stderr: $(cat -v "$work/stderr")"
    e2e_cleanup
}

# Synthetic traffic: the counts are not known, but only ever go up.
run_program "$work/synthetic"
metrics_expect "$work/synthetic.1" "# TYPE quorvane_packets_total counter"
for snapshot in 1 3 final; do
    packets=$(metrics_value "$work/synthetic.$snapshot" 'quorvane_packets_total{source="synthetic"}')
    [ "${packets:-0}" -gt 0 ] || e2e_fail "no synthetic packets in write $snapshot"
done
grep -q '^quorvane_station_packets_total{source="synthetic",address="80:4a:00:00:00:[0-9a-f]*"} [1-9]' \
    "$work/synthetic.final" || e2e_fail "no synthetic station in the last write"
grep -q '^quorvane_station_info{source="synthetic",address="80:4a:00:00:00:[0-9a-f]*",name="Name?-0000[0-9A-F]*",vendor=""} 1$' \
    "$work/synthetic.final" || e2e_fail "no synthetic station's name in the last write"

# A replay at top speed: the file's own counts, once for the start-up (the file is counted
# from the moment it is opened, at the menu) and once more for each monitor run (each replays
# it from its start); F7 lowers none of them.
plan_write_pcap "$work/$REPLAY_NAME"
printf '02:00:00:00:00:01 M\xc3\xbcller"A"\\\n' > "$work/ethers"
run_program "$work/replay" -r "./odd*.pcap" --topspeed --ethers ./ethers --no-vendors

# replay_expect SNAPSHOT TIMES: every series of the plan's counts, TIMES over.
replay_expect() {
    local file=$1 times=$2 line src n size name labels
    local s="source=\"$REPLAY_LABEL\""
    metrics_expect "$file" "quorvane_packets_total{$s} $((times * $(plan_sum frames)))"
    metrics_expect "$file" "quorvane_bytes_total{$s} $((times * $(plan_sum bytes)))"
    metrics_expect "$file" "quorvane_broadcasts_total{$s} $((times * $(plan_sum broadcasts)))"
    metrics_expect "$file" "quorvane_stations{$s} $(plan_sum stations)"
    for line in "${CAPTURE_PLAN[@]}"; do
        read -r src n size _ <<< "$line"
        name="Local-${src:6:6}"
        [ "$src" = "$NAMED_STATION" ] && name=$NAMED_LABEL
        labels="$s,address=\"$(metrics_mac "$src")\""
        metrics_expect "$file" "quorvane_station_info{$labels,name=\"$name\",vendor=\"\"} 1"
        metrics_expect "$file" "quorvane_station_packets_total{$labels} $((times * n))"
        metrics_expect "$file" "quorvane_station_bytes_total{$labels} $((times * n * size))"
    done
}
replay_expect "$work/replay.1" 2
replay_expect "$work/replay.2" 2
replay_expect "$work/replay.3" 3
replay_expect "$work/replay.final" 3
if [ -n "$url" ]; then
    grep -qxF "quorvane_packets_total{source=\"$REPLAY_LABEL\"} $((3 * $(plan_sum frames)))" \
        "$work/scrape" || e2e_fail "the last scrape does not hold the last write"
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIPPED: ${missing[*]} not installed (the other checks passed)"
    exit 77
fi
e2e_pass "the metrics file of two runs, checked by promtool and scraped $scrapes times"
