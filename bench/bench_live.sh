#!/usr/bin/env bash
# Live receive at 1 GbE line rate over a private veth pair: 5 M frames of 64 bytes offered at
# up to 1.488 Mpps by four pinned senders in one namespace, received in the other by tcpdump,
# by the minimal libpcap loop (min_pcap_live, also stalling 150 ms every second like a slow
# terminal) and by Quorvane's capture path when QUORVANE_LIVE_CMD gives it. Prints, per
# receiver, the frames it counted, the drops libpcap reported, the frames lost in all, its
# CPU seconds, and the ratios to the minimal loop.
#
#   bench/bench_live.sh [BUILD_DIR]          (build-bench; run by `make bench`)
#
# QUORVANE_LIVE_CMD: a command line run in the receiving namespace with the interface in
# place of {if} (or appended); it prints "ready" once its capture is open, and on SIGINT a
# line with "frames N" and "drops N" before it exits. By default quorvane_live_path from the
# build (the real live source and monitor loop, the screen drawn at every tick into a console
# with no terminal); empty leaves it out. QUORVANE_LIVE_STALL_CMD is the same with the slow
# terminal (by default quorvane_live_path --stall-ms 150). BENCH_LIVE_FRAMES and
# BENCH_LIVE_RATE change the run's size and offered rate; BENCH_LIVE_REPEAT (7) is how many
# times the minimal loop and Quorvane take turns, the table giving the run of median CPU for
# each; BENCH_CPUS lists the cores to use (senders first, the receiver last). CPU is counted
# over all of a receiver's threads.
set -u
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
NETNS_SKIP_CODE=0  # a benchmark that cannot run is not a failure of `make bench`
source "$here/../tests/e2e/netns.sh"
echo "== live capture over a veth pair =="
netns_require_root_or_skip

frames=${BENCH_LIVE_FRAMES:-5000000}
rate=${BENCH_LIVE_RATE:-1488095}
senders=4
stations=35
source "$here/bench_lib.sh"
sender=$(tool frame_sender)
minimal=$(tool min_pcap_live)
[ -n "${QUORVANE_LIVE_CMD+set}" ] || QUORVANE_LIVE_CMD="$(tool quorvane_live_path) {if}"
[ -n "${QUORVANE_LIVE_STALL_CMD+set}" ] ||
    QUORVANE_LIVE_STALL_CMD="$(tool quorvane_live_path) {if} --stall-ms 150"
for tool in "$sender" "$minimal"; do
    [ -x "$tool" ] || { echo "bench_live: $tool is missing (build with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
done

# Cores: the first four allowed ones send, the fifth receives.
expand_cpus() {
    local part parts list=()
    IFS=, read -ra parts <<< "$1"
    for part in "${parts[@]}"; do
        if [[ $part == *-* ]]; then
            mapfile -t -O "${#list[@]}" list < <(seq "${part%-*}" "${part#*-}")
        else
            list+=("$part")
        fi
    done
    echo "${list[@]}"
}
read -ra cpus <<< "${BENCH_CPUS:-$(expand_cpus "$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)")}"
if [ "${#cpus[@]}" -lt $((senders + 1)) ]; then
    echo "SKIPPED: needs $((senders + 1)) cores, has ${#cpus[@]}"
    exit 0
fi
rx_cpu=${cpus[$senders]}

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bench-live.XXXXXX")
netns_at_exit "rm -rf '$work'"
netns_make_pair
clock_tick=$(getconf CLK_TCK)

# cpu_seconds PID: CPU time of a running process, user and system, all its threads, from the
# scheduler's own nanosecond account where there is one (stat counts whole clock ticks).
cpu_seconds() {
    local ns task total=0 seen=0
    for task in /proc/"$1"/task/*/schedstat; do
        read -r ns _ < "$task" 2>/dev/null || continue
        total=$((total + ns))
        seen=1
    done
    if [ $seen = 1 ]; then
        awk -v n="$total" 'BEGIN { printf "%.3f", n / 1e9 }'
        return
    fi
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo "?"; return; }
    stat=${stat##*) }
    read -ra fields <<< "$stat"
    # Fields 14 and 15 of the whole line, 12 and 13 after the command name.
    awk -v u="${fields[11]}" -v s="${fields[12]}" -v t="$clock_tick" \
        'BEGIN { printf "%.3f", (u + s) / t }'
}

# wait_for_text FILE TEXT SECONDS: whether TEXT shows in FILE in time.
wait_for_text() {
    local deadline=$((SECONDS + $3))
    while [ $SECONDS -le $deadline ]; do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

# word_after WORD FILE: the word after the last whole WORD in FILE.
word_after() {
    awk -v w="$1" '{ for (i = 1; i < NF; ++i) if ($i == w) v = $(i + 1) } END { print v }' "$2"
}

# stop PID: SIGINT, then after 10 s SIGKILL.
stop() {
    kill -INT "$1" 2>/dev/null
    local deadline=$((SECONDS + 10))
    while kill -0 "$1" 2>/dev/null && [ $SECONDS -le $deadline ]; do sleep 0.05; done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# receive LABEL KIND COMMAND...: one run of the whole load into one receiver; KIND says how to
# tell it is ready and how to read its counts (tcpdump, minimal, command).
receive() {
    local label=$1 kind=$2
    shift 2
    local out="$work/rx.out" err="$work/rx.err" pid i
    : > "$out"
    : > "$err"
    local dropped_before rx_before
    dropped_before=$(netns_a cat /sys/class/net/va/statistics/tx_dropped)
    rx_before=$(netns_rx_frames)
    netns_spawn_b pid taskset -c "$rx_cpu" "$@" > "$out" 2> "$err"
    local ready=0
    case $kind in
        tcpdump) wait_for_text "$err" "listening on" 10 && ready=1 ;;
        minimal) wait_for_text "$out" "^ready" 10 && ready=1 ;;
        command) wait_for_text "$out" "^ready" 3 && ready=1 ;;
    esac
    if [ $ready = 0 ] && [ "$kind" != command ]; then
        echo "bench_live: $label did not start: $(cat "$err")" >&2
        stop "$pid"
        rows+=("$label|did not start")
        return
    fi

    local per=$((frames / senders)) spids=()
    for ((i = 0; i < senders; i++)); do
        local n=$per
        [ $i -eq 0 ] && n=$((frames - per * (senders - 1)))
        netns_spawn_a "spids[$i]" "$sender" --iface va --count "$n" --sources "$stations" \
            --rate $((rate / senders)) --cpu "${cpus[$i]}" > "$work/sender.$i" 2>&1
    done
    for ((i = 0; i < senders; i++)); do wait "${spids[$i]}"; done
    local sent=0 longest=0 s t
    for ((i = 0; i < senders; i++)); do
        s=$(awk '/^sent/ { print $2 }' "$work/sender.$i")
        t=$(awk '/^sent/ { print $7 }' "$work/sender.$i")
        sent=$((sent + ${s:-0}))
        longest=$(awk -v a="$longest" -v b="${t:-0}" 'BEGIN { print (b > a ? b : a) }')
    done
    # Longer than any receiver's block timeout (tcpdump: 1 s), so all that arrived is out.
    sleep 1.5
    local cpu
    cpu=$(cpu_seconds "$pid")
    stop "$pid"

    local counted drops
    case $kind in
        tcpdump)
            counted=$(awk '/packets captured/ { print $1 }' "$err")
            drops=$(awk '/dropped by kernel/ { print $1 }' "$err")
            ;;
        *)
            counted=$(word_after frames "$out")
            drops=$(word_after drops "$out")
            ;;
    esac
    local link_drops delivered
    link_drops=$(($(netns_a cat /sys/class/net/va/statistics/tx_dropped) - dropped_before))
    delivered=$(($(netns_rx_frames) - rx_before))
    local offered
    offered=$(awk -v n="$sent" -v t="$longest" 'BEGIN { printf "%.3f", (t > 0 ? n / t / 1e6 : 0) }')
    rows+=("$label|$sent|$offered|$delivered|${counted:-?}|${drops:-?}|$cpu|$link_drops")
}

# receive_command LABEL COMMAND_LINE: a receiver given as one line, the interface at {if}.
receive_command() {
    local words placed=0 i
    read -ra words <<< "$2"
    for i in "${!words[@]}"; do
        [ "${words[i]}" = "{if}" ] && words[i]=vb && placed=1
    done
    [ $placed = 1 ] || words+=(vb)
    receive "$1" command "${words[@]}"
}

# median_row LABEL ROW...: the row of median CPU (the lower middle for an even count) under
# LABEL; with "lost in some run" appended when any run counted less than was sent.
median_row() {
    local label=$1
    shift
    local picked worst=0 row sent counted
    picked=$(printf '%s\n' "$@" | awk -F'|' '$7 ~ /^[0-9.]+$/' | sort -t'|' -k7,7g |
        awk '{ r[NR] = $0 } END { if (NR) print r[int((NR + 1) / 2)] }')
    for row in "$@"; do
        IFS='|' read -r _ sent _ _ counted _ <<< "$row"
        [[ $counted =~ ^[0-9]+$ && $sent =~ ^[0-9]+$ ]] && [ $((sent - counted)) -gt "$worst" ] &&
            worst=$((sent - counted))
    done
    if [ -z "$picked" ]; then
        rows+=("$label|did not run")
        return
    fi
    rows+=("$label|${picked#*|}")
    [ "$worst" -gt 0 ] && notes+=("$label: up to $worst frames lost in one run")
}

rows=()
notes=()
receive "tcpdump -w /dev/null" tcpdump tcpdump -i vb -w /dev/null
# The minimal loop and Quorvane take turns, so that a busy neighbour on the machine weighs on
# both alike; a single run here varies by 15 % or more.
repeat=${BENCH_LIVE_REPEAT:-7}
[[ $repeat =~ ^[1-9][0-9]*$ ]] || repeat=7
tcpdump_row=${rows[0]}
minimal_rows=()
quorvane_rows=()
pair_ratios=()
for ((r = 0; r < repeat; r++)); do
    rows=()
    receive "min_pcap_live" minimal "$minimal" -i vb
    minimal_rows+=("${rows[0]}")
    [ -n "${QUORVANE_LIVE_CMD:-}" ] || continue
    receive_command "quorvane" "$QUORVANE_LIVE_CMD"
    quorvane_rows+=("${rows[1]}")
    IFS='|' read -r _ _ _ _ _ _ base_cpu _ <<< "${rows[0]}"
    IFS='|' read -r _ _ _ _ _ _ our_cpu _ <<< "${rows[1]}"
    pair_ratios+=("$(awk -v u="$our_cpu" -v b="$base_cpu" \
        'BEGIN { if (u ~ /^[0-9.]+$/ && b > 0) printf "%.2f", u / b; else print "?" }')")
done
rows=("$tcpdump_row")
label_of_median="median of $repeat"
[ "$repeat" = 1 ] && label_of_median="1 run"
median_row "min_pcap_live ($label_of_median)" "${minimal_rows[@]}"
# A terminal that stalls 150 ms every second: 220 k frames at line rate wait in the buffer.
receive "min_pcap_live, stall, 32 MiB" minimal "$minimal" -i vb --stall 150 --stall-every 1000
receive "min_pcap_live, stall, 64 MiB" minimal "$minimal" -i vb --stall 150 --stall-every 1000 \
    --buffer-mib 64
if [ -n "${QUORVANE_LIVE_CMD:-}" ]; then
    median_row "quorvane ($label_of_median)" "${quorvane_rows[@]}"
else
    rows+=("quorvane|skipped: QUORVANE_LIVE_CMD is empty")
fi
if [ -n "${QUORVANE_LIVE_STALL_CMD:-}" ]; then
    receive_command "quorvane, stall, 32 MiB" "$QUORVANE_LIVE_STALL_CMD"
    # The same with the buffer the minimal loop needed (only where it takes the option).
    [[ $QUORVANE_LIVE_STALL_CMD == *quorvane_live_path* ]] &&
        receive_command "quorvane, stall, 64 MiB" "$QUORVANE_LIVE_STALL_CMD --buffer-mib 64"
else
    rows+=("quorvane, stall|skipped: QUORVANE_LIVE_STALL_CMD is empty")
fi

# The table, with the ratios to the minimal loop (the second row).
IFS='|' read -r _ _ _ _ base_counted _ base_cpu _ <<< "${rows[1]}"
printf '\n%-30s %8s %6s %9s %9s %8s %9s %7s %7s %7s\n' receiver sent Mpps delivered counted \
    "pcap-drop" lost "cpu s" "frm/min" "cpu/min"
for row in "${rows[@]}"; do
    IFS='|' read -r label sent offered delivered counted drops cpu link_drops <<< "$row"
    if [ -z "${offered:-}" ]; then
        printf '%-30s %s\n' "$label" "$sent"
        continue
    fi
    lost="?"
    [[ $counted =~ ^[0-9]+$ ]] && lost=$((sent - counted))
    ratios=$(awk -v c="$counted" -v bc="$base_counted" -v u="$cpu" -v bu="$base_cpu" 'BEGIN {
        f = (c ~ /^[0-9]+$/ && bc > 0) ? sprintf("%.3f", c / bc) : "?";
        p = (u ~ /^[0-9.]+$/ && bu > 0) ? sprintf("%.2f", u / bu) : "?";
        printf "%7s %7s", f, p }')
    printf '%-30s %8s %6s %9s %9s %8s %9s %7s %s\n' "$label" "$sent" "$offered" "$delivered" \
        "$counted" "$drops" "$lost" "$cpu" "$ratios"
    [ "$link_drops" -gt 0 ] 2>/dev/null && echo "    ($link_drops frames dropped by the veth itself)"
done
echo "(sent: by the $senders senders on cores ${cpus[*]:0:$senders}, receiver on core $rx_cpu;" \
    "delivered: vb's rx_packets; lost: sent - counted; cpu: user + system of the receiver;"
echo " min_pcap_live: 32 MiB buffer unless said, stall: 150 ms asleep every second)"
if [ "${#pair_ratios[@]}" -gt 0 ]; then
    median_ratio=$(printf '%s\n' "${pair_ratios[@]}" | grep -v '?' | sort -g |
        awk '{ r[NR] = $0 } END { if (NR) print (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2) }')
    echo "quorvane / min_pcap_live CPU, run by run: ${pair_ratios[*]} (median ${median_ratio:-?})"
fi
for note in "${notes[@]}"; do echo "$note"; done
