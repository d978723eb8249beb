#!/usr/bin/env bash
# Quorvane without a screen (--headless), run as a service or a batch job runs it: no
# terminal (setsid), standard input from /dev/null. Refused without a real source or without a
# metrics file. A replayed file at top speed, at its recorded speed and from standard input
# is a batch report: the file's exact counts, exit 0 at its end, two log lines. Live on a veth
# pair: the metrics file appears, counts the frames sent, names them from --ethers; link down
# and up are logged; SIGHUP reads the ethers file again for the stations seen from then on;
# SIGTERM right after a burst writes every frame of it, exit 0; drops are told at once, then
# at most once a minute; SIGINT ends it as SIGTERM does; the loop uses no CPU while the link
# is quiet; no terminal is opened. A full station table is told once. A last write that a
# FIFO holds up ends the program within its bound, with exit 1 and a line that says so.
#
#   test_headless.sh QUORVANE_BINARY
# The live part needs root and network namespaces, the FIFO part perl: SKIPPED (exit code 77)
# once the rest has run, where they cannot run.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/capture_lib.sh"
source "$(dirname "$0")/metrics_lib.sh"
binary=$(readlink -f "${1:?usage: test_headless.sh QUORVANE_BINARY}")
export LC_ALL=C

# --- What the program is expected to do -----------------------------------------------------
EXPECT_USAGE_EXIT=2
EXPECT_BATCH_S=10        # a batch report of the plan's file, start to exit
EXPECT_FIRST_WRITE_S=3   # live: from the start to the first metrics file
EXPECT_COUNTED_S=7       # from the frames sent to the file that counts them (a write every 5 s)
EXPECT_LOG_S=3           # from a change of condition to its line
EXPECT_STOP_S=5          # from SIGTERM or SIGINT to the exit
EXPECT_IDLE_TICKS=10     # CPU of a quiet probe in 5 s, in clock ticks (1/100 s): 2 %
EXPECT_STUCK_END_S=9     # a last write held up: 5 s, and the settling
EXPECT_BURST=20000       # frames sent right before SIGTERM
# -------------------------------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-headless.XXXXXX")
chmod 755 "$work"
METRICS_WORK=$work
probe=
reader=
netns_at_exit "rm -rf '$work'"
netns_at_exit '[ -n "$reader" ] && kill "$reader" 2>/dev/null'
netns_at_exit '[ -n "$probe" ] && kill -9 "$probe" 2>/dev/null'
netns_install_traps
skipped=()

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/log" ] && { echo "--- log ---" >&2; cat "$work/log" >&2; }
    exit 1
}
# until_s SECONDS CONDITION...: the condition holds within SECONDS.
until_s() {
    local deadline=$((SECONDS + $1))
    shift
    while [ $SECONDS -le $deadline ]; do
        "$@" 2> /dev/null && return 0
        sleep 0.1
    done
    fail "not within the time: $*"
}
logged() { grep -qxF -- "$1" "$work/log"; }
value() { metrics_value "$1" "$2"; }
counts_are() { [ "$(value "$1" "$2")" = "$3" ]; }
# headless ARGS...: the program as a service starts it, in the background: $probe.
headless() {
    : > "$work/log"
    setsid "$binary" --headless "$@" < /dev/null > "$work/out" 2> "$work/log" &
    probe=$!
}
# ended CODE SECONDS: the probe ended within SECONDS with exit code CODE, nothing on stdout.
ended() {
    local code= deadline=$((SECONDS + $2))
    while [ $SECONDS -le $deadline ]; do
        if ! kill -0 "$probe" 2> /dev/null; then
            wait "$probe"
            code=$?
            break
        fi
        sleep 0.05
    done
    [ -n "$code" ] || fail "still running after $2 s"
    probe=
    [ "$code" = "$1" ] || fail "exit code $code, expected $1"
    [ -s "$work/out" ] && fail "wrote to standard output: $(cat -v "$work/out")"
    grep -q $'\x1b' "$work/log" && fail "escape sequences on standard error"
    return 0
}
# plan_expect FILE LABEL: the plan's exact counts in FILE, under source LABEL.
plan_expect() {
    local file=$1 s="source=\"$2\"" line src n size labels
    metrics_expect "$file" "quorvane_packets_total{$s} $(plan_sum frames)"
    metrics_expect "$file" "quorvane_bytes_total{$s} $(plan_sum bytes)"
    metrics_expect "$file" "quorvane_broadcasts_total{$s} $(plan_sum broadcasts)"
    metrics_expect "$file" "quorvane_capture_drops_total{$s} 0"
    metrics_expect "$file" "quorvane_stations{$s} $(plan_sum stations)"
    for line in "${CAPTURE_PLAN[@]}"; do
        read -r src n size _ <<< "$line"
        labels="$s,address=\"$(metrics_mac "$src")\""
        metrics_expect "$file" \
            "quorvane_station_info{$labels,name=\"${NAME_OF[$src]:-Local-${src:6:6}}\",vendor=\"\"} 1"
        metrics_expect "$file" "quorvane_station_packets_total{$labels} $n"
        metrics_expect "$file" "quorvane_station_bytes_total{$labels} $((n * size))"
    done
    metrics_check_format "$file"
}
declare -A NAME_OF=()

# --- Refused ------------------------------------------------------------------------------
for refused in "--headless needs -i or -r" "--metrics-file|x.prom|--headless needs -i or -r" \
    "-r|x.pcap|--headless needs --metrics-file or --metrics-listen"; do
    IFS='|' read -ra words <<< "$refused"
    message=${words[-1]}
    unset 'words[-1]'
    setsid "$binary" --headless ${words[@]+"${words[@]}"} < /dev/null > "$work/out" 2> "$work/log"
    code=$?
    [ "$code" = "$EXPECT_USAGE_EXIT" ] || fail "--headless ${words[*]}: exit code $code"
    [ "$(head -n 1 "$work/log")" = "quorvane: $message" ] ||
        fail "--headless ${words[*]}: $(head -n 1 "$work/log")"
    [ -s "$work/out" ] && fail "--headless ${words[*]} wrote to standard output"
done
# A file that cannot be opened: exit 1 at once, no metrics file.
headless -r "$work/missing.pcap" --metrics-file "$work/missing.prom"
ended 1 5
[[ $(cat "$work/log") == "quorvane: $work/missing.pcap"* ]] || fail "missing file: $(cat "$work/log")"
[ -e "$work/missing.prom" ] && fail "a metrics file for a file that cannot be opened"

# --- Batch reports ----------------------------------------------------------------------------
plan_write_pcap "$work/day.pcap"
cd "$work" || exit 1
for how in "--topspeed|at top speed|day.pcap" "|at its recorded speed|day.pcap" \
    "--topspeed|at top speed|stdin"; do
    IFS='|' read -r option speed label <<< "$how"
    rm -f day.prom
    start=$SECONDS
    if [ "$label" = stdin ]; then
        : > "$work/log"
        setsid "$binary" --headless -r - $option --ethers "$E2E_EMPTY_ETHERS" --no-vendors \
            --metrics-file day.prom < day.pcap > "$work/out" 2> "$work/log" &
        probe=$!
    else
        headless -r day.pcap $option --ethers "$E2E_EMPTY_ETHERS" --no-vendors --metrics-file day.prom
    fi
    ended 0 "$EXPECT_BATCH_S"
    echo "batch report $label $speed: $((SECONDS - start)) s"
    plan_expect day.prom "$label"
    [ "$(cat "$work/log")" = "quorvane: replaying $label $speed: Ethernet, 10 Mbit/s; metrics to day.prom
quorvane: $label: the end of the file: $(plan_sum frames) frames, $(plan_sum bytes) bytes, $(plan_sum stations) stations, 0 dropped; metrics written to day.prom" ] ||
        fail "$label $speed: the log"
    [ "$(ls -A "$work" | grep -c '^\.day\.prom')" = 0 ] || fail "a temporary file is left"
done

# A full station table (65 535 stations for a real source) is told once, and the frames of the
# stations beyond count in the totals.
"$(capture_station_tool "$binary")" "$work/crowd.pcap" 70000 || fail "crowd.pcap not written"
headless -r crowd.pcap --topspeed --ethers "$E2E_EMPTY_ETHERS" --no-vendors --metrics-file crowd.prom
ended 0 "$EXPECT_BATCH_S"
[ "$(grep -c 'station table is full' "$work/log")" = 1 ] || fail "the full table: $(cat "$work/log")"
logged "quorvane: crowd.pcap: the station table is full (65535 stations): the frames of stations not in it count in the totals only" ||
    fail "the full table's line"
logged "quorvane: crowd.pcap: the end of the file: 70000 frames, 4480000 bytes, 65535 stations, 0 dropped; metrics written to crowd.prom" ||
    fail "the crowd's end: $(cat "$work/log")"
metrics_expect crowd.prom 'quorvane_packets_total{source="crowd.pcap"} 70000'
metrics_expect crowd.prom 'quorvane_stations{source="crowd.pcap"} 65535'

# --- A FIFO at the metrics path ------------------------------------------------------------
# Only a regular file may stand there, so no reader can hold the last write up: the start
# refuses it, saying what it is (the writer's bound on a stuck write is tested through its seam).
mkfifo "$work/held.prom"
headless -r day.pcap --topspeed --metrics-file "$work/held.prom"
ended 1 "$EXPECT_STUCK_END_S"
grep -qF "quorvane: $work/held.prom: a FIFO, not a regular file" "$work/log" ||
    fail "held: $(tail -n 1 "$work/log")"
rm -f "$work/held.prom"

# --- Live --------------------------------------------------------------------------------
finish() { e2e_finish "headless: refusals, batch reports, a FIFO refused as the metrics file, live on a veth pair"; }
if ! netns_available; then
    skipped+=("the live part needs root and network namespaces")
    finish
fi
sender=$(capture_frame_sender "$binary") || exit 1
netns_make_pair
metrics=$work/live/quorvane.prom
mkdir "$work/live"
printf '02:00:00:00:00:01 alpha\n' > "$work/ethers"
NAME_OF=([020000000001]=alpha)

live() {
    : > "$work/log"
    setsid ip netns exec "$NETNS_B" "$binary" --headless -i "$NETNS_IF_B" --ethers "$work/ethers" \
        --no-vendors --metrics-file "$metrics" < /dev/null > "$work/out" 2> "$work/log" &
    probe=$!
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$probe/stat"; }

rm -f "$metrics"
live
until_s "$EXPECT_LOG_S" logged "quorvane: counting on vb: Ethernet, 10000 Mbit/s; metrics to $metrics"
until_s "$EXPECT_FIRST_WRITE_S" test -s "$metrics"
# No terminal: none among its files, and none to control.
ls -l "/proc/$probe/fd/" | grep -qE '/dev/(tty|pts|console)' && fail "a terminal is open"
[ "$(awk '{ print $7 }' "/proc/$probe/stat")" = 0 ] || fail "it has a controlling terminal"

# Quiet: the loop sleeps.
before=$(cpu_ticks)
sleep 5
idle=$(($(cpu_ticks) - before))
echo "CPU of a quiet probe: $idle ticks in 5 s"
[ "$idle" -le "$EXPECT_IDLE_TICKS" ] || fail "a quiet probe used $idle ticks in 5 s"

netns_a "$sender" --iface "$NETNS_IF_A" --plan "$(plan_sender_arg)" > /dev/null ||
    fail "frame_sender failed"
until_s "$EXPECT_COUNTED_S" counts_are "$metrics" "quorvane_packets_total{source=\"vb\"}" "$(plan_sum frames)"
cp "$metrics" "$work/counted"
plan_expect "$work/counted" vb

netns_b ip link set "$NETNS_IF_B" down
until_s "$EXPECT_LOG_S" logged "quorvane: vb: link down"
netns_b ip link set "$NETNS_IF_B" up
until_s "$EXPECT_LOG_S" logged "quorvane: vb: link up"

# Deleted, then made anew under its name as something that is not Ethernet: said once; a veth
# back under the name is watched again.
netns_a ip link del "$NETNS_IF_A" || fail "cannot delete $NETNS_IF_A"
until_s "$EXPECT_LOG_S" logged "quorvane: vb: link gone"
netns_b ip tuntap add dev vb mode tun || fail "cannot make a tun vb"
until_s "$EXPECT_LOG_S" logged "quorvane: vb: not an Ethernet interface any more"
netns_b ip link del vb
netns_add_veth
ups() { [ "$(grep -cxF "quorvane: vb: link up" "$work/log")" -ge 2 ]; }
until_s "$EXPECT_LOG_S" ups

# SIGHUP: the ethers file again, for the stations seen from then on; one seen before keeps
# the name it has.
printf '02:00:00:00:00:01 renamed\n02:00:00:00:00:33 beta\n' > "$work/ethers"
kill -s HUP "$probe"
until_s "$EXPECT_LOG_S" logged "quorvane: vb: SIGHUP: the names files read again ($work/ethers: 2 names); they name the stations seen from now on"
netns_a "$sender" --iface "$NETNS_IF_A" --plan 020000000033x3/100,020000000001x1/100 > /dev/null ||
    fail "frame_sender failed"
sent=$(($(plan_sum frames) + 4))
until_s "$EXPECT_COUNTED_S" counts_are "$metrics" "quorvane_packets_total{source=\"vb\"}" "$sent"
metrics_expect "$metrics" "quorvane_station_packets_total{source=\"vb\",address=\"02:00:00:00:00:33\"} 3"
metrics_expect "$metrics" \
    "quorvane_station_info{source=\"vb\",address=\"02:00:00:00:00:33\",name=\"beta\",vendor=\"\"} 1"
metrics_expect "$metrics" "quorvane_station_packets_total{source=\"vb\",address=\"02:00:00:00:00:01\"} 11"
metrics_expect "$metrics" \
    "quorvane_station_info{source=\"vb\",address=\"02:00:00:00:00:01\",name=\"alpha\",vendor=\"\"} 1"

# A burst, then SIGTERM at once: the last write holds all of it.
netns_a "$sender" --iface "$NETNS_IF_A" --count "$EXPECT_BURST" --sources 50 > /dev/null ||
    fail "frame_sender failed"
kill -s TERM "$probe"
ended 0 "$EXPECT_STOP_S"
sent=$((sent + EXPECT_BURST))
metrics_expect "$metrics" "quorvane_packets_total{source=\"vb\"} $sent"
metrics_expect "$metrics" "quorvane_capture_drops_total{source=\"vb\"} 0"
metrics_check_format "$metrics"
tail -n 1 "$work/log" | grep -qE "^quorvane: vb: stopped by SIGTERM: $sent frames, [0-9]+ bytes, 52 stations, 0 dropped; metrics written to $metrics\$" ||
    fail "the end: $(tail -n 1 "$work/log")"
[ "$(grep -c . "$work/log")" = 8 ] || fail "not one line per change"
[ "$(ls -A "$work/live")" = quorvane.prom ] || fail "left: $(ls -A "$work/live")"

# Drops: a capture buffer of 1 KiB and a flood. The first are told at once, and at most one
# line more comes within the minute (the end's); the end counts them.
rm -f "$metrics"
: > "$work/log"
setsid ip netns exec "$NETNS_B" "$binary" --headless -i "$NETNS_IF_B" --capture pcap -B 1 --ethers "$E2E_EMPTY_ETHERS" \
    --no-vendors --metrics-file "$metrics" < /dev/null > "$work/out" 2> "$work/log" &
probe=$!
until_s "$EXPECT_FIRST_WRITE_S" test -s "$metrics"
netns_a "$sender" --iface "$NETNS_IF_A" --count 300000 --sources 10 > /dev/null ||
    fail "frame_sender failed"
until_s "$EXPECT_LOG_S" grep -qE '^quorvane: vb: the capture dropped [0-9]+ frames: they came faster than they were taken \(a larger -B may help\)$' "$work/log"
kill -s TERM "$probe"
ended 0 "$EXPECT_STOP_S"
[ "$(grep -c 'the capture dropped' "$work/log")" -le 2 ] || fail "drops told more than twice in a minute"
end=$(tail -n 1 "$work/log")
[[ $end =~ stopped\ by\ SIGTERM:\ ([0-9]+)\ frames,\ [0-9]+\ bytes,\ 10\ stations,\ ([0-9]+)\ dropped ]] ||
    fail "the end: $end"
echo "a flood into 1 KiB: ${BASH_REMATCH[1]} counted, ${BASH_REMATCH[2]} dropped of 300000"
[ "${BASH_REMATCH[2]}" -gt 0 ] && [ $((BASH_REMATCH[1] + BASH_REMATCH[2])) -le 300000 ] ||
    fail "counted and dropped: $end"
metrics_expect "$metrics" "quorvane_capture_drops_total{source=\"vb\"} ${BASH_REMATCH[2]}"

# SIGINT ends it alike.
rm -f "$metrics"
live
until_s "$EXPECT_FIRST_WRITE_S" test -s "$metrics"
kill -s INT "$probe"
ended 0 "$EXPECT_STOP_S"
tail -n 1 "$work/log" | grep -qE '^quorvane: vb: stopped by SIGINT: 0 frames' ||
    fail "SIGINT: $(tail -n 1 "$work/log")"

finish
