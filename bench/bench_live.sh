#!/usr/bin/env bash
# Live receive over a private veth pair, libpcap's paths and counting in the kernel side by
# side: 64-byte frames from 35 stations sent by pinned senders in one namespace as fast as they
# go, received in the other by
#   tcpdump         tcpdump -s 64 -w /dev/null
#   minimal         the least a libpcap receiver can do (bench/min_pcap_live.c): the yardstick
#   path            Quorvane's libpcap path without a terminal (bench/paths/quorvane_live_path)
#   pcap-grid       the real program with --capture pcap, its screen drawn in a detached tmux
#   pcap-chart      at 80x25, in the monitor's grid view, or its chart view (F6)
#   kern-path       the kernel counting program alone, attached as the program attaches it
#                   (bench/paths/kernel_count_path, tc); xdp and xdp-native the same attached
#                   in generic or native XDP (bench_kernel.sh weighs them)
#   kern-grid       the real program counting in the kernel, grid view or chart view
#   kern-chart
# and by nobody (what the pair carries, and what sending alone costs). Every receiver is tried
# with 1, 2, 4 ... pinned senders, up to one fewer than the cores, until the rate it counts
# stops rising (less than 5 % more); its row is the run with the highest rate.
#
#   bench/bench_live.sh [BUILD_DIR]          (build-bench; run by `make bench`)
#
# CPU is the whole cost of a frame: the receiving process (every thread, user and system, the
# sum of /proc/PID/task/*/schedstat over the burst) and the senders' extra time over the run
# with no receiver at the same number of senders (their own user and system time and their
# cores' ksoftirqd): the kernel does a veth's receive side on the sending core, so the copy
# into a packet ring and the counting program are charged to the senders. The tmux server's
# time (drawing the real program's screen) is shown beside it, not added.
# That extra time moves from run to run by more than the receivers differ, so every receiver
# is run again in rounds (BENCH_LIVE_ROUNDS, each with its own runs with nobody receiving, the
# receivers in a turning order) and the goals take the medians.
#
# Then the stall tests: the thread that counts (the minimal loop's only thread, Quorvane's
# capture thread "qv-capture", the kernel path's reader) stopped for 150 ms once a second by
# bench/stall_thread (ptrace, so nothing else in the receiver stops), at the rate of that
# receiver's best run, with a ring of twice the frames that arrive during one stall (160 bytes
# of TPACKET_V3 ring a 64-byte frame at a snap length of 64). Then every receiver once more at
# one offered rate, half the minimal loop's best, from all the senders: at full rate the
# senders are never idle, so their extra time is a longer burst and moves with the rate from
# run to run, where paced it is the work itself. Last, the goals, each with PASS or "not met"
# (a CPU goal met at full rate and at the one rate).
#
# BENCH_CPUS: the cores (10-14: the senders first, the receiver and the tmux server on the
# last); BENCH_LIVE_FRAMES (4000000) frames a run; BENCH_LIVE_RECEIVERS and
# BENCH_LIVE_STALLS the receivers of the table and of the stall tests (the names above);
# BENCH_LIVE_STALL_MS (150); BENCH_LIVE_PATH another quorvane_live_path (bench_before_after.sh);
# BENCH_LIVE_RING_MIB (32, the program's default -B) the ring of the
# runs without a stall; BENCH_LIVE_ROUNDS (3) the rounds whose medians the goals take;
# BENCH_LIVE_TITLE the heading.
set -u
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
NETNS_SKIP_CODE=0  # a benchmark that cannot run is not a failure of `make bench`
source "$here/../tests/e2e/netns.sh"
echo "== ${BENCH_LIVE_TITLE:-live capture and counting in the kernel over a veth pair} =="
netns_require_root_or_skip
source "$here/bench_lib.sh"

frames=${BENCH_LIVE_FRAMES:-4000000}
read -ra receivers <<< "${BENCH_LIVE_RECEIVERS-tcpdump minimal path pcap-grid pcap-chart kern-path kern-grid kern-chart}"
read -ra stall_kinds <<< "${BENCH_LIVE_STALLS-minimal path pcap-grid kern-grid}"
stall_ms=${BENCH_LIVE_STALL_MS:-150}
ring_mib=${BENCH_LIVE_RING_MIB:-32}
ring_frame_bytes=160
stations=35
sender=$(tool frame_sender)
minimal=$(tool min_pcap_live)
path=${BENCH_LIVE_PATH:-$(tool quorvane_live_path)}
counter=$(tool kernel_count_path)
staller=$(tool stall_thread)
quorvane=$(tool quorvane)
for t in "$sender" "$minimal" "$path" "$counter" "$staller" "$quorvane"; do
    [ -x "$t" ] || { echo "bench_live: $t is missing (build with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
done
quorvane=$(readlink -f "$quorvane")
tmux_ok=1
command -v tmux > /dev/null || tmux_ok=0
tcpdump_ok=1
command -v tcpdump > /dev/null || tcpdump_ok=0

# The cores: those of BENCH_CPUS (10-14) that this process may use.
expand_cpus() {
    tr ',' '\n' <<< "$1" | awk -F- 'NF { for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }'
}
allowed=" $(expand_cpus "$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)" | tr '\n' ' ') "
cpus=()
for c in $(expand_cpus "${BENCH_CPUS:-10-14}"); do
    [[ $allowed == *" $c "* ]] && cpus+=("$c")
done
if [ "${#cpus[@]}" -lt 2 ]; then
    echo "SKIPPED: needs 2 of the cores ${BENCH_CPUS:-10-14}, has ${#cpus[@]}"
    exit 0
fi
rx_cpu=${cpus[${#cpus[@]} - 1]}
max_senders=$((${#cpus[@]} - 1))
steps=()
for ((n = 1; n < max_senders; n *= 2)); do steps+=("$n"); done
steps+=("$max_senders")

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bench-live.XXXXXX")
tmux_sock="$work/tmux.sock"
netns_at_exit "tmux -S '$tmux_sock' kill-server 2>/dev/null; rm -rf '$work'"
netns_make_pair

# softirq_ns CPU...: what the cores' ksoftirqd threads have run so far, in ns.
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
# cpu_seconds PID: user + system of every thread of a running process, in s.
cpu_seconds() {
    local total=0 task ns
    [ -n "$1" ] || { echo 0; return; }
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
word_after() {  # WORD FILE: the word after the last whole WORD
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
# stop_pid PID: SIGINT, then after 10 s SIGKILL.
stop_pid() {
    [ -n "$1" ] || return
    kill -INT "$1" 2>/dev/null
    local deadline=$((SECONDS + 10))
    while kill -0 "$1" 2>/dev/null && [ $SECONDS -le $deadline ]; do sleep 0.05; done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# start_receiver KIND RING_MIB: the receiver on vb, pinned to the receiver's core; sets rx_pid
# (empty for none), stall_target (the --tid or --name of stall_thread) and term_pid (the tmux
# server). False when it did not start, with why in $work/rx.out.
start_receiver() {
    local kind=$1 ring=$2
    rx_pid='' term_pid='' stall_target=()
    : > "$work/rx.out"
    case $kind in
        none) return 0 ;;
        tcpdump)
            [ $tcpdump_ok = 1 ] || { echo "no tcpdump" > "$work/rx.out"; return 1; }
            netns_spawn_b rx_pid taskset -c "$rx_cpu" tcpdump -i vb -s 64 -B $((ring * 1024)) \
                -w /dev/null > "$work/rx.out" 2>&1
            wait_for_text "$work/rx.out" "listening on" 10 || return 1
            stall_target=(--tid "$rx_pid")
            ;;
        minimal)
            netns_spawn_b rx_pid taskset -c "$rx_cpu" "$minimal" -i vb --buffer-mib "$ring" \
                > "$work/rx.out" 2>&1
            wait_for_text "$work/rx.out" "^ready" 10 || return 1
            stall_target=(--tid "$rx_pid")
            ;;
        path)
            netns_spawn_b rx_pid taskset -c "$rx_cpu" "$path" vb --buffer-mib "$ring" \
                > "$work/rx.out" 2>&1
            wait_for_text "$work/rx.out" "^ready" 10 || return 1
            stall_target=(--name qv-capture)
            ;;
        kern-path | xdp | xdp-native)
            local attach=tc
            [ "$kind" = kern-path ] || attach=$kind
            netns_spawn_b rx_pid taskset -c "$rx_cpu" "$counter" vb --attach "$attach" \
                > "$work/rx.out" 2>&1
            wait_for_text "$work/rx.out" "^ready" 10 || return 1
            stall_target=(--tid "$rx_pid")
            ;;
        pcap-grid | pcap-chart | kern-grid | kern-chart)
            [ $tmux_ok = 1 ] || { echo "no tmux" > "$work/rx.out"; return 1; }
            local capture=kernel mark=" kern"
            [[ $kind == pcap-* ]] && capture=pcap mark="Ethernet Monitoring"
            rm -f "$work/q.prom" "$work/q.pid"
            # The shell's own pid is the program's: ip netns exec and taskset exec in turn.
            cat > "$work/q.sh" <<RUN
echo \$\$ > '$work/q.pid'
exec ip netns exec '$NETNS_B' taskset -c '$rx_cpu' env TERM=tmux-256color LC_ALL=C.UTF-8 \\
    '$quorvane' -i vb --capture $capture -B $((ring * 1024)) --metrics-file '$work/q.prom' \\
    --ethers '$here/../tests/fixtures/empty.ethers' --no-vendors 2> '$work/rx.out'
RUN
            # The terminal's server on the receiver's core too, not on a sender's.
            taskset -c "$rx_cpu" tmux -S "$tmux_sock" -f /dev/null new-session -d -x 80 -y 25 \
                "sh '$work/q.sh'" || return 1
            term_pid=$(tmux -S "$tmux_sock" display-message -p '#{pid}' 2>/dev/null)
            wait_for_screen "K e l m a r t h" 10 || return 1
            rx_pid=$(cat "$work/q.pid" 2>/dev/null)
            tmux -S "$tmux_sock" send-keys Enter
            wait_for_screen "Available Options" 10 || return 1
            tmux -S "$tmux_sock" send-keys m
            wait_for_screen "$mark" 10 || return 1
            if [[ $kind == *-chart ]]; then
                tmux -S "$tmux_sock" send-keys @
                wait_for_screen "Packets per Second" 10 || return 1
            fi
            stall_target=(--name qv-capture)
            [ -n "$rx_pid" ]
            ;;
        *)
            echo "no receiver called $kind" > "$work/rx.out"
            return 1
            ;;
    esac
}

# stop_receiver KIND: ends it; sets counted and drops.
stop_receiver() {
    counted='' drops=''
    case $1 in
        none) counted=- drops=- ;;
        pcap-grid | pcap-chart | kern-grid | kern-chart)
            if [ -n "$rx_pid" ]; then
                sleep 0.2  # the Esc apart from what came before
                tmux -S "$tmux_sock" send-keys Escape
                wait_for_screen "Available Options" 10
                tmux -S "$tmux_sock" send-keys q
                local deadline=$((SECONDS + 10))
                while kill -0 "$rx_pid" 2>/dev/null && [ $SECONDS -le $deadline ]; do sleep 0.05; done
                kill -KILL "$rx_pid" 2>/dev/null
                counted=$(awk '/^quorvane_packets_total/ { print $NF }' "$work/q.prom" 2>/dev/null)
                drops=$(awk '/^quorvane_capture_drops_total/ { print $NF }' "$work/q.prom" 2>/dev/null)
            fi
            tmux -S "$tmux_sock" kill-server 2>/dev/null
            ;;
        tcpdump)
            stop_pid "$rx_pid"
            counted=$(awk '/packets captured/ { print $1 }' "$work/rx.out")
            drops=$(awk '/dropped by kernel/ { print $1 }' "$work/rx.out")
            ;;
        *)
            stop_pid "$rx_pid"
            counted=$(word_after frames "$work/rx.out")
            drops=$(word_after drops "$work/rx.out")
            ;;
    esac
}

# run LABEL KIND SENDERS RING_MIB [STALL]: one burst into one receiver, paced at $pace frames a
# second in all when that is set (else as fast as the senders go), in round $round; appends to
# results
#   label|kind|senders|ring|sent|seconds|delivered|counted|drops|rx|busy|term|stalls|pace|round
run() {
    local label=$1 kind=$2 n=$3 ring=$4 stall=${5:-} i pids=() at
    if ! start_receiver "$kind" "$ring"; then
        local why
        why=$(tr '\n' ' ' < "$work/rx.out" | cut -c1-100)
        echo "bench_live: $label did not start: $why" >&2
        stop_receiver "$kind"
        results+=("$label|$kind|$n|$ring|did not start: $why")
        return 1
    fi
    local stall_pid=''
    if [ -n "$stall" ]; then
        # Beside the receiver on its core: it sleeps but for the stops.
        taskset -c "$rx_cpu" "$staller" --pid "$rx_pid" "${stall_target[@]}" --stall "$stall_ms" \
            --every 1000 > "$work/stall.out" 2>&1 &
        stall_pid=$!
        if ! wait_for_text "$work/stall.out" "^ready" 5; then
            echo "bench_live: $label: stall_thread: $(cat "$work/stall.out")" >&2
            stop_pid "$stall_pid"
            stop_receiver "$kind"
            results+=("$label|$kind|$n|$ring|no stall: $(head -c 100 "$work/stall.out")")
            return 1
        fi
    fi
    local rx_before soft_before rx_cpu_before term_before
    rx_before=$(netns_rx_frames)
    rx_cpu_before=$(cpu_seconds "$rx_pid")
    term_before=$(cpu_seconds "$term_pid")
    soft_before=$(softirq_ns "${cpus[@]:0:$n}")
    at=$(($(date +%s%N) + 200000000))
    local per=$((frames / n)) rate=()
    # Paced in steps of a millisecond: a sender woken for every frame would cost more in its
    # wake-ups than the receiving side costs it.
    [ "${pace:-0}" -gt 0 ] && rate=(--rate $((pace / n)) --pace-us 1000)
    for ((i = 0; i < n; i++)); do
        local count=$per
        [ $i -eq 0 ] && count=$((frames - per * (n - 1)))
        netns_spawn_a "pids[$i]" timeout 120 "$sender" --iface va --count "$count" \
            --sources "$stations" "${rate[@]}" --cpu "${cpus[$i]}" --start-at "$at" \
            > "$work/sender.$i" 2>&1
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
    # The block timeout and the reads (a stalled receiver's backlog too): all that arrived
    # is counted by then.
    # tcpdump's block timeout is 1 s; the others' 50 ms or none.
    if [ -n "$stall" ] || [ "$kind" = tcpdump ]; then sleep 1.5; else sleep 0.5; fi
    local rx term stalls=-
    rx=$(awk -v a="$(cpu_seconds "$rx_pid")" -v b="$rx_cpu_before" 'BEGIN { printf "%.3f", a - b }')
    term=-
    [ -n "$term_pid" ] &&
        term=$(awk -v a="$(cpu_seconds "$term_pid")" -v b="$term_before" 'BEGIN { printf "%.3f", a - b }')
    local delivered=$(($(netns_rx_frames) - rx_before))
    if [ -n "$stall_pid" ]; then
        stop_pid "$stall_pid"
        stalls=$(word_after stalls "$work/stall.out")
    fi
    stop_receiver "$kind"
    results+=("$label|$kind|$n|$ring|$sent|$longest|$delivered|${counted:-?}|${drops:-?}|$rx|$busy|$term|${stalls:-?}|${pace:-0}|${round:-0}")
}

# --- The figures of a row ------------------------------------------------------------------

declare -A base_busy pair_rate
# figures ROW: sets f_label f_kind f_n f_ring f_sent f_offered f_delivered f_counted f_drops
# f_lost f_rx f_extra f_term f_stalls f_frame (ns a counted frame, whole cost) f_rate (counted
# Mpps; delivered for none), or f_note for a row that did not run.
figures() {
    local secs busy
    IFS='|' read -r f_label f_kind f_n f_ring f_sent secs f_delivered f_counted f_drops f_rx busy \
        f_term f_stalls f_pace f_round <<< "$1"
    f_note='' f_offered='' f_lost=- f_extra=- f_frame=- f_rate=0
    if [ -z "${busy:-}" ]; then
        f_note=$f_sent
        return
    fi
    f_offered=$(awk -v c="$f_sent" -v t="$secs" 'BEGIN { printf "%.3f", (t > 0 ? c / t / 1e6 : 0) }')
    [[ $f_counted =~ ^[0-9]+$ ]] && f_lost=$((f_sent - f_counted))
    f_extra=$(awk -v b="$busy" -v s="$f_sent" -v base="${base_busy[$f_n/${f_pace:-0}/${f_round:-0}]:-0}" \
        'BEGIN { printf "%.3f", b - base * s }')
    if [ "$f_kind" = none ]; then
        f_rate=$(awk -v c="$f_delivered" -v t="$secs" 'BEGIN { printf "%.3f", (t > 0 ? c / t / 1e6 : 0) }')
        f_extra=-
    elif [[ $f_counted =~ ^[0-9]+$ ]] && [ "$f_counted" -gt 0 ]; then
        # A negative extra is a busy machine's noise: the whole cost is never below the
        # receiver's own.
        f_frame=$(awk -v r="$f_rx" -v e="$f_extra" -v c="$f_counted" \
            'BEGIN { if (e < 0) e = 0; printf "%.0f", (r + e) / c * 1e9 }')
        f_rate=$(awk -v c="$f_counted" -v t="$secs" 'BEGIN { printf "%.3f", (t > 0 ? c / t / 1e6 : 0) }')
    fi
}
header() {
    printf '%-26s %4s %4s %8s %7s %8s %8s %8s %8s %6s %6s %6s %8s %7s\n' receiver sndr ring sent \
        offered delivered counted lost drops "rx s" "snd+ s" "term s" "ns/frame" counted
    printf '%-26s %4s %4s %8s %7s %8s %8s %8s %8s %6s %6s %6s %8s %7s\n' "" "" MiB "" Mpps "" "" "" \
        "" "" "" "" "whole" Mpps
}
print_row() {
    figures "$1"
    if [ -n "$f_note" ]; then
        printf '%-26s %4s %4s %s\n' "$f_label" "$f_n" "$f_ring" "$f_note"
        return
    fi
    local ring=$f_ring
    [[ $f_kind == kern-* || $f_kind == xdp* || $f_kind == none ]] && ring=-
    printf '%-26s %4s %4s %8s %7s %8s %8s %8s %8s %6s %6s %6s %8s %7s\n' "$f_label" "$f_n" "$ring" \
        "$f_sent" "$f_offered" "$f_delivered" "$f_counted" "$f_lost" "$f_drops" "$f_rx" \
        "$f_extra" "$f_term" "$f_frame" "$f_rate"
}

# --- The runs --------------------------------------------------------------------------------

results=()
pace=0
declare -A best_row best_rate best_n search_row
echo "cores: senders on ${cpus[*]:0:$max_senders}, the receiver (all its threads, the tmux server" \
    "and stall_thread) on $rx_cpu; senders tried: ${steps[*]}; $frames frames a run"
echo "the machine is shared: other people's builds and tests run on the cores outside these"
# nobody N: the run with no receiver at N senders.
nobody() {  # N WHEN
    run "nobody ($1), $2" none "$1" "$ring_mib"
}
for n in "${steps[@]}"; do nobody "$n" before; done
for kind in "${receivers[@]}"; do
    best_rate[$kind]=0
    for n in "${steps[@]}"; do
        run "$kind" "$kind" "$n" "$ring_mib" || break
        search_row[$kind/$n]=${results[${#results[@]} - 1]}
        figures "${results[${#results[@]} - 1]}"
        if awk -v a="$f_rate" -v b="${best_rate[$kind]}" 'BEGIN { exit !(a > b * 1.05) }'; then
            best_rate[$kind]=$f_rate
            best_row[$kind]=${results[${#results[@]} - 1]}
            best_n[$kind]=$n
        elif awk -v a="$f_rate" -v b="${best_rate[$kind]}" 'BEGIN { exit !(a > b) }'; then
            # Higher, but by less than 5 %: the row, and no more senders.
            best_rate[$kind]=$f_rate
            best_row[$kind]=${results[${#results[@]} - 1]}
            best_n[$kind]=$n
            break
        else
            break
        fi
    done
done

# set_base N PACE ROUND: what sending alone costs a frame at N senders, at that pace (0: as fast
# as they go) in that round: the cheaper of its runs with nobody receiving, before and after the
# receivers (a neighbour's load only ever makes a run dearer).
set_base() {
    base_busy[$1/$2/$3]=$(for row in "${results[@]}"; do
        IFS='|' read -r _ kind n _ sent _ _ _ _ _ busy _ _ p r <<< "$row"
        [ "$kind" = none ] && [ "$n" = "$1" ] && [ "${p:-0}" = "$2" ] && [ "${r:-0}" = "$3" ] &&
            echo "$sent $busy"
    done | awk '$1 > 0 && $2 != "" { f = $2 / $1; if (m == "" || f < m) m = f } END { print (m == "" ? 0 : m) }')
}
# median VALUE...: of those that are numbers; - for none.
median() {
    printf '%s\n' "$@" | grep -E '^-?[0-9.]+$' | sort -g | awk '{ v[NR] = $1 }
        END { if (!NR) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# in_turn ROUND: the receivers in the order of that round, each round starting one further on,
# so that no receiver always runs first, or always right after the same one.
in_turn() {
    local i count=${#receivers[@]}
    for ((i = 0; i < count; i++)); do echo "${receivers[$(((i + $1) % count))]}"; done
}

# Nobody again after the receivers.
for n in "${steps[@]}"; do nobody "$n" after; done
for n in "${steps[@]}"; do
    set_base "$n" 0 0
    pair_rate[$n]=$(for row in "${results[@]}"; do
        [[ $row == "nobody ($n),"* ]] && IFS='|' read -r _ _ _ _ sent secs delivered _ <<< "$row" &&
            echo "$delivered $secs"
    done | awk '$2 > 0 { r = $1 / $2 / 1e6; if (r > m) m = r } END { printf "%.3f", m }')
done
pair_best=0
for n in "${steps[@]}"; do
    awk -v a="${pair_rate[$n]}" -v b="$pair_best" 'BEGIN { exit !(a > b) }' && pair_best=${pair_rate[$n]}
done

# --- Rounds ----------------------------------------------------------------------------------

# The senders' extra time, most of a frame's whole cost, moves from run to run on a shared
# machine by more than the receivers differ: every receiver is run again, in rounds of their
# own with nobody before and after, and the goals take the median of the rounds (the search's
# run is the first). More senders cost more a frame whoever receives (they queue for the same
# ring), so the libpcap receivers are weighed at the minimal loop's best senders, where the
# search ran them; the kernel's at their own best, which is more senders and only harder.
rounds=${BENCH_LIVE_ROUNDS:-3}
declare -A round_n round0_row
for kind in "${receivers[@]}"; do
    [ -n "${best_row[$kind]:-}" ] || continue
    round_n[$kind]=${best_n[$kind]} round0_row[$kind]=${best_row[$kind]}
    [[ $kind == kern-* || $kind == xdp* ]] && continue
    same=${search_row[$kind/${best_n[minimal]:-0}]:-}
    [ -n "$same" ] && round_n[$kind]=${best_n[minimal]} round0_row[$kind]=$same
done
declare -A round_frames round_rates round_lost round_offered
# keep_round: the figures just read (figures), among their receiver's rounds.
keep_round() {
    round_frames[$f_kind]+=" $f_frame"
    round_rates[$f_kind]+=" $f_rate"
    round_lost[$f_kind]+=" $f_lost"
    round_offered[$f_kind]+=" $f_offered"
}
best_counts=$(for kind in "${receivers[@]}"; do echo "${round_n[$kind]:-}"; done | sort -nu | grep .)
for ((round = 1; round < rounds; round++)); do
    for n in $best_counts; do run "nobody ($n), round $round, before" none "$n" "$ring_mib"; done
    for kind in $(in_turn "$round"); do
        [ -n "${best_row[$kind]:-}" ] || continue
        run "$kind, round $round" "$kind" "${round_n[$kind]}" "$ring_mib"
    done
    for n in $best_counts; do
        run "nobody ($n), round $round, after" none "$n" "$ring_mib"
        set_base "$n" 0 "$round"
    done
done
for kind in "${receivers[@]}"; do
    [ -n "${round0_row[$kind]:-}" ] || continue
    figures "${round0_row[$kind]}"
    keep_round
done
for row in "${results[@]}"; do
    figures "$row"
    [ -n "$f_note" ] || [ "$f_kind" = none ] || [ "${f_round:-0}" = 0 ] && continue
    keep_round
done
round=0

echo
echo "Every run:"
header
for row in "${results[@]}"; do print_row "$row"; done

echo
echo "Each receiver at its highest counted rate:"
header
for n in "${steps[@]}"; do
    for row in "${results[@]}"; do
        [[ $row == "nobody ($n),"* ]] && [[ $row != *", round "* ]] && print_row "$row"
    done
done
for kind in "${receivers[@]}"; do
    if [ -n "${best_row[$kind]:-}" ]; then
        print_row "${best_row[$kind]}"
    else
        for row in "${results[@]}"; do [[ $row == "$kind|"* ]] && print_row "$row" && break; done
    fi
done
echo "(offered: frames sent / the longest sender's sending time; delivered: vb's rx_packets;"
echo " lost: sent - counted; rx s: the receiving process, every thread, user + system, over the"
echo " burst; snd+ s: the senders' time (theirs and their cores' ksoftirqd) beyond what sending"
echo " costs with nobody receiving at as many senders (the cheaper of the runs before and after"
echo " the receivers in the same round; the pair's rate the faster); term s: the tmux server"
echo " drawing the screen, not in the whole cost; ns/frame: (rx s + snd+ s) / counted; counted"
echo " Mpps: counted / the sending time; ring: -B, --buffer-mib or tcpdump -B, none for the kernel"
echo " path; 64-byte frames from $stations stations)"
declare -A full_frame full_rate full_lost full_offered
echo
echo "At full rate, $rounds rounds (libpcap's receivers at the minimal loop's best senders, the"
echo "kernel's at their own best; whole ns/frame and counted Mpps of each round; the median):"
for kind in "${receivers[@]}"; do
    [ -n "${best_row[$kind]:-}" ] || continue
    read -ra fr <<< "${round_frames[$kind]}"
    read -ra ra <<< "${round_rates[$kind]}"
    full_frame[$kind]=$(median "${fr[@]}")
    full_rate[$kind]=$(median "${ra[@]}")
    full_offered[$kind]=$(median ${round_offered[$kind]})
    full_lost[$kind]=$(printf '%s\n' ${round_lost[$kind]} | awk '$1 ~ /^[0-9]+$/ { s += $1; next } { bad = 1 } END { print (bad ? "?" : s + 0) }')
    printf '  %-12s %2s senders  ns/frame %-22s median %6s   Mpps %-22s median %s\n' "$kind" \
        "${round_n[$kind]}" "${fr[*]}" "${full_frame[$kind]}" "${ra[*]}" "${full_rate[$kind]}"
done

# --- Stalls ----------------------------------------------------------------------------------

stall_results=()
for kind in "${stall_kinds[@]}"; do
    [ -n "${best_row[$kind]:-}" ] || continue
    figures "${best_row[$kind]}"
    # Twice the frames that come in one stall at the rate of its best run, as ring bytes.
    need=$(awk -v r="$f_offered" -v ms="$stall_ms" -v b="$ring_frame_bytes" \
        'BEGIN { m = r * 1e6 * ms / 1000 * b * 2 / 1048576; m = int(m) + (m > int(m)); print (m < 1 ? 1 : m) }')
    results=()
    run "$kind, stall" "$kind" "${best_n[$kind]}" "$need" stall
    stall_results+=("${results[0]}|$f_offered")
done
if [ "${#stall_results[@]}" -gt 0 ]; then
    echo
    echo "Stalls: the counting thread stopped $stall_ms ms once a second (stall_thread), at the"
    echo "senders of the receiver's best run; ring: 2 x its offered rate x $stall_ms ms x" \
        "$ring_frame_bytes bytes a frame:"
    header
    for row in "${stall_results[@]}"; do
        print_row "${row%|*}"
        figures "${row%|*}"
        [ -n "$f_note" ] && continue
        awk -v r="${row##*|}" -v ms="$stall_ms" -v s="$f_stalls" -v ring="$f_ring" -v k="$f_kind" \
            -v b="$ring_frame_bytes" 'BEGIN {
            f = r * 1e6 * ms / 1000
            if (k ~ /^kern/) printf "    %s stalls; %.0f frames in a stall at %.3f Mpps, counted in the kernel meanwhile\n", s, f, r
            else printf "    %s stalls; %.0f frames in a stall at %.3f Mpps need %.1f MiB of ring; given %d MiB\n", s, f, r, f * b / 1048576, ring }'
    done
fi

# --- One load for all ------------------------------------------------------------------------

# At full rate the senders are never idle, so what a receiver costs them shows as a longer burst
# and varies with the rate from run to run. Paced below every receiver's rate, the senders'
# time is the work itself: every receiver at half the minimal loop's best rate (well below what
# the senders can go, with room for the rate's changes from run to run), with all the senders,
# in $rounds rounds, each with nobody before and after; the goals take the median. A run whose
# senders fell behind the pace by more than 5 % is shown but not used.
declare -A paced_frame paced_frames
if [ -n "${best_row[minimal]:-}" ]; then
    figures "${best_row[minimal]}"
    pace=$(awk -v r="${full_rate[minimal]:-$f_rate}" 'BEGIN { printf "%d", r * 0.5 * 1e6 }')
    results=()
    for ((round = 0; round < rounds; round++)); do
        run "nobody, paced, round $round" none "$max_senders" "$ring_mib"
        for kind in $(in_turn "$round"); do
            run "$kind, paced, round $round" "$kind" "$max_senders" "$ring_mib"
        done
        run "nobody, paced, round $round" none "$max_senders" "$ring_mib"
        set_base "$max_senders" "$pace" "$round"
    done
    echo
    echo "At one offered rate, $pace frames/s in all from $max_senders senders (half the minimal" \
        "loop's median), $rounds rounds:"
    header
    for row in "${results[@]}"; do
        print_row "$row"
        [ -n "$f_note" ] || [ "$f_kind" = none ] && continue
        if awk -v o="$f_offered" -v p="$pace" 'BEGIN { exit !(o * 1e6 >= 0.95 * p) }'; then
            paced_frames[$f_kind]+=" $f_frame"
        else
            echo "    (the senders fell behind the pace: not used)"
        fi
    done
    echo "Whole ns/frame at one rate, by round, and the median:"
    for kind in "${receivers[@]}"; do
        [ -n "${paced_frames[$kind]:-}" ] || continue
        paced_frame[$kind]=$(median ${paced_frames[$kind]})
        printf '  %-12s %-24s median %s\n' "$kind" "${paced_frames[$kind]# }" "${paced_frame[$kind]}"
    done
    pace=0
    round=0
fi

# --- The goals -------------------------------------------------------------------------------

echo
echo "Goals (the pair carries ${pair_best} Mpps with nobody receiving):"
have() { [ -n "${best_row[$1]:-}" ]; }
goal_line() {  # TEXT PASSED
    printf '  %-6s %s\n' "$([ "$2" = 1 ] && echo PASS || echo "not met:")" "$1"
}
[ "$rounds" -gt 1 ] && echo "  (each figure the median of $rounds rounds; lost: all the rounds')"
if ! have minimal; then
    echo "  not run: the minimal loop has no row"
else
    min_rate=${full_rate[minimal]} min_frame=${full_frame[minimal]}
    # What no receiver can pass: the pair's own rate with these senders.
    awk -v p="$pair_best" -v m="$min_rate" -v n="$max_senders" 'BEGIN {
        printf "  (ceiling: with %d senders the pair carries %.2fx the minimal loop'"'"'s frames/s with nobody receiving)\n", n, (m > 0 ? p / m : 0) }'
    for kind in kern-path kern-grid kern-chart; do
        if ! have "$kind"; then
            [[ " ${receivers[*]} " == *" $kind "* ]] && echo "  not run: $kind did not start"
            continue
        fi
        IFS='|' read -r text passed <<< "$(awk -v r="${full_rate[$kind]}" -v o="${full_offered[$kind]}" \
            -v p="$pair_best" -v lost="${full_lost[$kind]}" -v mr="$min_rate" \
            -v f="${full_frame[$kind]}" -v mf="$min_frame" -v k="$kind" \
            -v pf="${paced_frame[$kind]:--}" -v pmf="${paced_frame[minimal]:--}" 'BEGIN {
            every = (lost == 0)
            x = (mr > 0) ? r / mr : 0
            c = (mf > 0 && f != "-") ? f / mf : 0
            q = (pmf > 0 && pf != "-") ? pf / pmf : 0
            ok = every && x >= 3 && c > 0 && c <= 1 / 3 && q > 0 && q <= 1 / 3
            qs = (q > 0) ? sprintf("%.2f", q) : "not measured"
            printf "%s: lost %s at %.3f Mpps offered, the senders as fast as they went (%.0f %% of the bare pair'"'"'s rate; goal: none lost), %.2fx the minimal loop'"'"'s frames/s (goal >= 3), %.2f of its CPU per frame at full rate and %s at one rate (goal <= 0.33)|%d\n",
                k, lost, o, (p > 0 ? o / p * 100 : 0), x, c, qs, ok }')"
        goal_line "$text" "$passed"
    done
    for kind in path pcap-grid pcap-chart; do
        if ! have "$kind"; then
            [[ " ${receivers[*]} " == *" $kind "* ]] && echo "  not run: $kind did not start"
            continue
        fi
        IFS='|' read -r text passed <<< "$(awk -v r="${full_rate[$kind]}" -v mr="$min_rate" \
            -v f="${full_frame[$kind]}" \
            -v mf="$min_frame" -v k="$kind" -v pf="${paced_frame[$kind]:--}" \
            -v pmf="${paced_frame[minimal]:--}" 'BEGIN {
            c = (mf > 0 && f != "-") ? f / mf : 0
            q = (pmf > 0 && pf != "-") ? pf / pmf : 0
            x = (mr > 0) ? r / mr : 0
            ok = c > 0 && c <= 1.2 && q > 0 && q <= 1.2 && x >= 1 / 1.2
            qs = (q > 0) ? sprintf("%.2fx", q) : "not measured"
            printf "%s: %.2fx the minimal loop'"'"'s CPU per frame at full rate and %s at one rate (goal <= 1.2), %.2fx its frames/s (goal >= 0.83)|%d\n",
                k, c, qs, x, ok }')"
        goal_line "$text" "$passed"
    done
fi
exit 0
