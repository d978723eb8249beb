#!/usr/bin/env bash
# Counting in the kernel against the minimal libpcap loop, over a private veth pair: 64-byte
# frames from 35 stations sent as fast as pinned senders can (4, 8 and 10 of them, one core
# each), received in the other namespace by
#   min_pcap_live           the least a libpcap receiver can do (bench/min_pcap_live.c)
#   tc, xdp, xdp-native     the kernel counting program alone, attached each way
#                           (bench/paths/kernel_count_path.cpp): what chose tc
#   quorvane kern           the real program counting in the kernel, its screen drawn in a
#                           detached tmux at 80x25 (the monitor's grid)
#   quorvane pcap           the same with --capture pcap
# and by nobody (the pair's own cost). Each receiver's row is the number of senders at which
# it counted the most frames a second. CPU is the whole cost: the receiving process (every
# thread, user and system) and the senders' extra time over the run with no receiver (their
# own CPU time and their cores' ksoftirqd: the kernel does a veth's receive side, a packet
# ring's copy or the counting program, on the sending core).
#
#   bench/bench_kernel.sh [BUILD_DIR]          (build-bench)
#
# BENCH_KERNEL_FRAMES (8000000) frames a run; BENCH_KERNEL_SENDERS ("4 8 10") the sender
# counts to try; BENCH_KERNEL_RECEIVERS the rows (as above: "minimal tc xdp xdp-native
# quorvane quorvane-pcap"); BENCH_CPUS the cores (senders first, the receiver after them).
# Prints the table, then the goals: the kernel path's frames a second at least 3x the
# minimal loop's, and its CPU per frame at most a third of the loop's.
set -u
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
NETNS_SKIP_CODE=0  # a benchmark that cannot run is not a failure of `make bench`
source "$here/../tests/e2e/netns.sh"
echo "== kernel counting over a veth pair =="
netns_require_root_or_skip
source "$here/bench_lib.sh"

frames=${BENCH_KERNEL_FRAMES:-8000000}
read -ra steps <<< "${BENCH_KERNEL_SENDERS:-4 8 10}"
read -ra receivers <<< "${BENCH_KERNEL_RECEIVERS:-minimal tc xdp xdp-native quorvane quorvane-pcap}"
stations=35
sender=$(tool frame_sender)
minimal=$(tool min_pcap_live)
counter=$(tool kernel_count_path)
quorvane=$(tool quorvane)
for t in "$sender" "$minimal" "$counter" "$quorvane"; do
    [ -x "$t" ] || { echo "bench_kernel: $t is missing (build with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
done
command -v tmux > /dev/null || { echo "SKIPPED: no tmux"; exit 0; }

expand_cpus() {
    tr ',' '\n' <<< "$1" | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }' |
        tr '\n' ' '
}
read -ra cpus <<< "${BENCH_CPUS:-$(expand_cpus "$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)")}"
most=0
for s in "${steps[@]}"; do [ "$s" -gt "$most" ] && most=$s; done
if [ "${#cpus[@]}" -lt $((most + 1)) ]; then
    echo "SKIPPED: needs $((most + 1)) cores, has ${#cpus[@]}"
    exit 0
fi
rx_cpu=${cpus[$most]}

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bench-kernel.XXXXXX")
tmux_sock="$work/tmux"
netns_at_exit "tmux -S '$tmux_sock' kill-server 2>/dev/null; rm -rf '$work'"
netns_make_pair

# softirq_ns CPU...: what the cores' ksoftirqd threads have run so far, in ns. A sender's own
# CPU time holds the receive work done in its context; what the kernel defers runs there.
softirq_ns() {
    local c pid ns total=0
    for c in "$@"; do
        pid=$(pgrep -x "ksoftirqd/$c" | head -n 1)
        [ -n "$pid" ] || continue
        read -r ns _ < "/proc/$pid/schedstat" 2>/dev/null || continue
        total=$((total + ns))
    done
    echo "$total"
}
# cpu_seconds PID: user + system of every thread of a running process.
cpu_seconds() {
    local total=0 task ns
    for task in /proc/"$1"/task/*/schedstat; do
        read -r ns _ < "$task" 2>/dev/null || continue
        total=$((total + ns))
    done
    awk -v n="$total" 'BEGIN { printf "%.3f", n / 1e9 }'
}
wait_for_text() {  # FILE TEXT SECONDS
    local deadline=$((SECONDS + $3))
    while [ $SECONDS -le $deadline ]; do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}
word_after() {
    awk -v w="$1" '{ for (i = 1; i < NF; ++i) if ($i == w) v = $(i + 1) } END { print v }' "$2"
}
screen() { tmux -S "$tmux_sock" capture-pane -p 2>/dev/null; }
wait_for_screen() {  # TEXT SECONDS
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -le $deadline ]; do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}

# start_receiver KIND: the receiver on vb, pinned; sets rx_pid (empty for none). False when it
# did not start.
start_receiver() {
    rx_pid=
    : > "$work/rx.out"
    case $1 in
        none) return 0 ;;
        minimal)
            netns_spawn_b rx_pid taskset -c "$rx_cpu" "$minimal" -i vb > "$work/rx.out" 2>&1
            wait_for_text "$work/rx.out" "^ready" 10
            ;;
        tc | xdp | xdp-native)
            netns_spawn_b rx_pid taskset -c "$rx_cpu" "$counter" vb --attach "$1" \
                > "$work/rx.out" 2>&1
            wait_for_text "$work/rx.out" "^ready" 10
            ;;
        quorvane | quorvane-pcap)
            local capture=kernel mark=" kern"
            [ "$1" = quorvane-pcap ] && capture=pcap mark="Ethernet Monitoring"
            rm -f "$work/q.prom"
            # The terminal's server on the receiver's core too (it inherits the affinity),
            # not on a sender's.
            taskset -c "$rx_cpu" tmux -S "$tmux_sock" -f /dev/null new-session -d -x 80 -y 25 \
                "ip netns exec '$NETNS_B' taskset -c '$rx_cpu' '$quorvane' -i vb --capture $capture \
                 --ethers '$here/../tests/fixtures/empty.ethers' --no-vendors --metrics-file '$work/q.prom'; sleep 3600" || return 1
            wait_for_screen "K e l m a r t h" 10 || return 1
            tmux -S "$tmux_sock" send-keys Enter
            wait_for_screen "Available Options" 10 || return 1
            tmux -S "$tmux_sock" send-keys m
            wait_for_screen "$mark" 10 || return 1
            rx_pid=$(pgrep -f -- "--metrics-file $work/q.prom" | head -n 1)
            [ -n "$rx_pid" ]
            ;;
    esac
}

# stop_receiver KIND: ends it and sets counted.
stop_receiver() {
    counted=
    case $1 in
        none) counted=-; return ;;
        quorvane | quorvane-pcap)
            sleep 0.2
            tmux -S "$tmux_sock" send-keys Escape
            wait_for_screen "Available Options" 10
            tmux -S "$tmux_sock" send-keys q
            local deadline=$((SECONDS + 10))
            while kill -0 "$rx_pid" 2>/dev/null && [ $SECONDS -le $deadline ]; do sleep 0.05; done
            counted=$(awk '/^quorvane_packets_total/ { print $NF }' "$work/q.prom" 2>/dev/null)
            tmux -S "$tmux_sock" kill-server 2>/dev/null
            ;;
        *)
            kill -INT "$rx_pid" 2>/dev/null
            local deadline=$((SECONDS + 10))
            while kill -0 "$rx_pid" 2>/dev/null && [ $SECONDS -le $deadline ]; do sleep 0.05; done
            kill -KILL "$rx_pid" 2>/dev/null
            wait "$rx_pid" 2>/dev/null
            counted=$(word_after frames "$work/rx.out")
            ;;
    esac
}

# run KIND SENDERS: one run; appends "kind|senders|sent|seconds|delivered|counted|rx_cpu|busy".
run() {
    local kind=$1 n=$2 i pids=() at
    if ! start_receiver "$kind"; then
        echo "bench_kernel: $kind did not start: $(cat "$work/rx.out")" >&2
        stop_receiver "$kind"
        results+=("$kind|$n|did not start")
        return
    fi
    local rx_before soft_before rx_cpu_before=0
    rx_before=$(netns_rx_frames)
    [ -n "$rx_pid" ] && rx_cpu_before=$(cpu_seconds "$rx_pid")
    soft_before=$(softirq_ns "${cpus[@]:0:$n}")
    at=$(($(date +%s%N) + 200000000))
    local per=$((frames / n))
    for ((i = 0; i < n; i++)); do
        local count=$per
        [ $i -eq 0 ] && count=$((frames - per * (n - 1)))
        netns_spawn_a "pids[$i]" "$sender" --iface va --count "$count" --sources "$stations" \
            --cpu "${cpus[$i]}" --start-at "$at" > "$work/sender.$i" 2>&1
    done
    for ((i = 0; i < n; i++)); do wait "${pids[$i]}"; done
    local soft_after sent=0 longest=0 s t busy
    soft_after=$(softirq_ns "${cpus[@]:0:$n}")
    busy=$(awk -v a="$soft_after" -v b="$soft_before" 'BEGIN { printf "%.3f", (a - b) / 1e9 }')
    for ((i = 0; i < n; i++)); do
        s=$(awk '/^sent/ { print $2 }' "$work/sender.$i")
        t=$(awk '/^sent/ { print $7 }' "$work/sender.$i")
        sent=$((sent + ${s:-0}))
        longest=$(awk -v a="$longest" -v b="${t:-0}" 'BEGIN { print (b > a ? b : a) }')
        busy=$(awk -v a="$busy" -v f="$work/sender.$i" 'BEGIN {
            while ((getline line < f) > 0) if (line ~ /^sent/) {
                n = split(line, w, " "); for (k = 1; k < n; ++k) if (w[k] ~ /^cpu_(user|sys)$/) a += w[k + 1] }
            printf "%.3f", a }')
    done
    # The block timeout and the reads: all that arrived is counted by then.
    sleep 0.5
    local rx=0
    [ -n "$rx_pid" ] && rx=$(awk -v a="$(cpu_seconds "$rx_pid")" -v b="$rx_cpu_before" \
        'BEGIN { printf "%.3f", a - b }')
    local delivered=$(($(netns_rx_frames) - rx_before))
    stop_receiver "$kind"
    results+=("$kind|$n|$sent|$longest|$delivered|${counted:-?}|$rx|$busy")
}

results=()
for n in "${steps[@]}"; do run none "$n"; done
for kind in "${receivers[@]}"; do
    for n in "${steps[@]}"; do run "$kind" "$n"; done
done

# The table: every run, then each receiver at its best.
printf '\n%-14s %4s %8s %6s %9s %9s %8s %7s %7s %9s %9s\n' receiver sndr sent Mpps delivered \
    counted lost "rx cpu" "snd s" "ns/frame" "cnt Mpps"
declare -A base_busy best_row
for row in "${results[@]}"; do
    IFS='|' read -r kind n sent secs _ _ _ busy <<< "$row"
    [ "$kind" = none ] && [ -n "${busy:-}" ] &&
        base_busy[$n]=$(awk -v b="$busy" -v s="$sent" 'BEGIN { print (s > 0 ? b / s : 0) }')
done
summary() {  # ROW: prints it, and sets rate and per_frame
    local kind n sent secs delivered counted rx busy
    IFS='|' read -r kind n sent secs delivered counted rx busy <<< "$1"
    rate=0 per_frame=
    if [ -z "${busy:-}" ]; then
        printf '%-14s %4s %s\n' "$kind" "$n" "$sent"
        return
    fi
    local lost=- extra whole=-
    [[ $counted =~ ^[0-9]+$ ]] && lost=$((sent - counted))
    extra=$(awk -v b="$busy" -v s="$sent" -v base="${base_busy[$n]:-0}" \
        'BEGIN { printf "%.3f", b - base * s }')
    if [[ $counted =~ ^[0-9]+$ ]] && [ "$counted" -gt 0 ]; then
        # A negative extra is the noise of a busy machine: the whole cost is never below the
        # receiver's own.
        whole=$(awk -v r="$rx" -v e="$extra" -v c="$counted" \
            'BEGIN { if (e < 0) e = 0; printf "%.0f", (r + e) / c * 1e9 }')
        rate=$(awk -v c="$counted" -v t="$secs" 'BEGIN { printf "%.3f", (t > 0 ? c / t / 1e6 : 0) }')
        per_frame=$whole
    elif [ "$kind" = none ]; then
        rate=$(awk -v c="$delivered" -v t="$secs" 'BEGIN { printf "%.3f", (t > 0 ? c / t / 1e6 : 0) }')
    fi
    local offered
    offered=$(awk -v c="$sent" -v t="$secs" 'BEGIN { printf "%.3f", (t > 0 ? c / t / 1e6 : 0) }')
    printf '%-14s %4s %8s %6s %9s %9s %8s %7s %7s %9s %9s\n' "$kind" "$n" "$sent" "$offered" \
        "$delivered" "$counted" "$lost" "$rx" "$extra" "$whole" "$rate"
}
declare -A best_rate
for row in "${results[@]}"; do
    summary "$row"
    kind=${row%%|*}
    if awk -v a="$rate" -v b="${best_rate[$kind]:-0}" 'BEGIN { exit !(a > b) }'; then
        best_rate[$kind]=$rate
        best_row[$kind]=$row
    fi
done
echo "(Mpps: offered, sent / the longest sender's time; cnt Mpps: counted / that time; rx cpu:"
echo " the receiver's user + system, s; snd s: the senders' time (theirs and their cores'"
echo " ksoftirqd) beyond the run with no receiver; ns/frame: (rx cpu + snd s) / counted;"
echo " senders on cores ${cpus[*]:0:$most},"
echo " receiver on core $rx_cpu; 64-byte frames from $stations stations)"

echo
echo "At each receiver's best:"
declare -A best_frame
for kind in none "${receivers[@]}"; do
    [ -n "${best_row[$kind]:-}" ] || continue
    summary "${best_row[$kind]}"
    best_frame[$kind]=$per_frame
done
goal() {  # KIND: the kernel path KIND against the minimal loop
    local k=$1
    [ -n "${best_rate[$k]:-}" ] && [ -n "${best_rate[minimal]:-}" ] || return
    awk -v kr="${best_rate[$k]}" -v mr="${best_rate[minimal]}" -v kf="${best_frame[$k]:-}" \
        -v mf="${best_frame[minimal]:-}" -v k="$k" 'BEGIN {
        fr = (mr > 0) ? kr / mr : 0
        cr = (kf > 0 && mf > 0) ? kf / mf : 0
        printf "%-14s %.2fx the frames/s of min_pcap_live (goal >= 3: %s), %.2f of its CPU per frame (goal <= 0.33: %s)\n",
            k, fr, (fr >= 3 ? "met" : "not met"), cr, (cr > 0 && cr <= 1 / 3 ? "met" : "not met") }'
}
echo
for kind in tc quorvane; do goal "$kind"; done
