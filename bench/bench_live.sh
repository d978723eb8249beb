#!/usr/bin/env bash
# Live receive over a private veth pair: 5 M frames of 64 bytes from 35 stations, sent by
# pinned senders in one namespace as fast as they go, received in the other by tcpdump, by the
# minimal libpcap loop (min_pcap_live, also stalling 150 ms every second), by Quorvane's path
# program (quorvane_live_path: the real live source, engine and monitor loop without a
# terminal, also stalling its capture thread the same way) and by the real program, its screen
# drawn in a detached tmux at 80x25, once in the monitor and once on the names screen for the
# whole burst. Before the table, the number of senders is found at which the rate the pair
# delivers to the minimal loop stops rising (BENCH_LIVE_SENDERS fixes it instead); every row
# runs with that many.
#
#   bench/bench_live.sh [BUILD_DIR]          (build-bench; run by `make bench`)
#
# Per row: frames sent and the offered rate (frames sent / the longest sender's sending
# time), frames delivered to vb, counted, dropped, lost; the CPU seconds of the receiving
# process, all its threads (utime + stime of /proc/PID/stat, from the first frame sent to
# 1.5 s after the last), and of the senders (the kernel's copy into the receiver's ring is
# charged to them: the "senders alone" row, with no receiver, gives what sending costs
# without it); the ratios to the minimal loop of the receiver's CPU and of the whole cost
# (receiver + senders' time beyond sending alone). The rows but the stall rows take the same
# ring (BENCH_LIVE_RING_MIB, 32: the program's default -B).
#
# The real program (build/quorvane -i vb --metrics-file ...) runs as root in the receiving
# namespace, in a tmux server of its own; it is taken into the monitor (M) or onto the names
# screen (A) before the burst and quits from the menu after it (Esc, Q). Its frames and drops
# are the metrics file's quorvane_packets_total and quorvane_capture_drops_total, as written at
# exit; the monitor's status line (Pkts) and row 1 are read off the screen beside them.
#
# QUORVANE_LIVE_CMD: a command line run in the receiving namespace with the interface in
# place of {if} (or appended); it prints "ready" once its capture is open, and on SIGINT a
# line with "frames N" and "drops N" before it exits. By default quorvane_live_path from the
# build; empty leaves it out. QUORVANE_LIVE_STALL_CMD is the same with the stall (by default
# quorvane_live_path --stall-ms 150). QUORVANE_PROGRAM: the real program (the build's
# quorvane); empty leaves its rows out. BENCH_LIVE_FRAMES and BENCH_LIVE_RATE (frames a
# second in all; 0, as fast as the senders go) change the run's size and offered rate;
# BENCH_LIVE_REPEAT (7) is how many times the minimal loop and the Quorvane rows take turns,
# the table giving the run of median CPU for each; BENCH_CPUS lists the cores to use (senders
# first, the receiver last).
set -u
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
NETNS_SKIP_CODE=0  # a benchmark that cannot run is not a failure of `make bench`
source "$here/../tests/e2e/netns.sh"
echo "== live capture over a veth pair =="
netns_require_root_or_skip

frames=${BENCH_LIVE_FRAMES:-5000000}
probe_frames=$((frames < 2000000 ? frames : 2000000))
rate=${BENCH_LIVE_RATE:-0}
ring_mib=${BENCH_LIVE_RING_MIB:-32}
stations=35
# A 64-byte frame takes about 160 bytes of a TPACKET_V3 ring (its header, the link address,
# alignment) with the snap length of 64 that both Quorvane and the minimal loop use.
ring_frame_bytes=160
source "$here/bench_lib.sh"
sender=$(tool frame_sender)
minimal=$(tool min_pcap_live)
[ -n "${QUORVANE_LIVE_CMD+set}" ] || QUORVANE_LIVE_CMD="$(tool quorvane_live_path) {if}"
[ -n "${QUORVANE_LIVE_STALL_CMD+set}" ] ||
    QUORVANE_LIVE_STALL_CMD="$(tool quorvane_live_path) {if} --stall-ms 150"
[ -n "${QUORVANE_PROGRAM+set}" ] || QUORVANE_PROGRAM=$(tool quorvane)
for tool in "$sender" "$minimal"; do
    [ -x "$tool" ] || { echo "bench_live: $tool is missing (build with -DQUORVANE_BENCH=ON)" >&2; exit 1; }
done
program_skip=
if [ -z "$QUORVANE_PROGRAM" ]; then
    program_skip="QUORVANE_PROGRAM is empty"
elif [ ! -x "$QUORVANE_PROGRAM" ]; then
    program_skip="$QUORVANE_PROGRAM is missing"
elif ! command -v tmux > /dev/null 2>&1; then
    program_skip="no tmux"
fi
[ -n "$program_skip" ] || QUORVANE_PROGRAM=$(readlink -f "$QUORVANE_PROGRAM")

# Cores: senders from the first allowed one up, the receiver on the last; what lies between
# the senders and the receiver runs the tmux server.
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
if [ "${#cpus[@]}" -lt 3 ]; then
    echo "SKIPPED: needs 3 cores, has ${#cpus[@]}"
    exit 0
fi
rx_cpu=${cpus[${#cpus[@]} - 1]}
max_senders=$((${#cpus[@]} - 2 < 8 ? ${#cpus[@]} - 2 : 8))
senders=${BENCH_LIVE_SENDERS:-}
if [ -n "$senders" ] && ! [[ $senders =~ ^[1-9][0-9]*$ && $senders -le $((${#cpus[@]} - 1)) ]]; then
    echo "bench_live: BENCH_LIVE_SENDERS=$senders: 1 to $((${#cpus[@]} - 1)) on these cores" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bench-live.XXXXXX")
# The program's tmux server, if one is left (the netns cleanup has ended what it ran), then
# the folder with its socket.
netns_at_exit "[ -S '$work/tmux/sock' ] && tmux -S '$work/tmux/sock' kill-server 2>/dev/null"
netns_at_exit "rm -rf '$work'"
netns_make_pair
clock_tick=$(getconf CLK_TCK)

# cpu_ticks PID: the process's user and system time, in clock ticks, all its threads (those
# that ended too): fields 14 and 15 of /proc/PID/stat.
cpu_ticks() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo "?"; return; }
    stat=${stat##*) }
    read -ra fields <<< "$stat"
    # Fields 14 and 15 of the whole line, 12 and 13 after the command name.
    echo $((fields[11] + fields[12]))
}

# cpu_between TICKS TICKS: seconds between two readings.
cpu_between() {
    awk -v a="$1" -v b="$2" -v t="$clock_tick" \
        'BEGIN { if (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/) printf "%.2f", (b - a) / t; else print "?" }'
}

# children_cpu VAR: sets VAR to the user and system seconds of this shell's children that
# have been waited for, from the shell's own `times` (called in this shell: in a command
# substitution it would count the subshell's children).
children_cpu() {
    times > "$work/times"
    printf -v "$1" '%s' "$(awk 'NR == 2 {
        t = 0
        for (i = 1; i <= 2; ++i) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
        printf "%.3f", t }' "$work/times")"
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

# --- The real program in a tmux server of its own -----------------------------------------

prog_tmux() { tmux -S "$work/tmux/sock" "$@"; }
prog_screen() { prog_tmux capture-pane -p -N 2>/dev/null; }

# prog_wait_for TEXT SECONDS: whether TEXT shows on the program's screen in time.
prog_wait_for() {
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -le $deadline ]; do
        prog_screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}

# prog_end: the tmux server and what it runs go.
prog_end() {
    prog_tmux kill-server > /dev/null 2>&1
    [ -n "${prog_pid:-}" ] && kill -KILL "$prog_pid" 2>/dev/null
    prog_pid=
}

# prog_start SCREEN: the program on vb in an 80 x 25 pane, through the splash and the menu to
# SCREEN (monitor or names); sets prog_pid, or prog_why and returns 1.
prog_start() {
    local screen=$1 server_cpus
    rm -rf "$work/tmux"
    mkdir -p "$work/tmux"
    prog_pid=
    # The pane's shell records the exit status, then keeps the pane for the last look.
    cat > "$work/tmux/run.sh" <<RUN
cd '$work/tmux' || exit 99
ip netns exec '$NETNS_B' taskset -c '$rx_cpu' env TERM=tmux-256color LC_ALL=C.UTF-8 \\
    '$QUORVANE_PROGRAM' -i vb -B $((ring_mib * 1024)) --metrics-file '$work/tmux/quorvane.prom' \\
    --ethers '$here/../tests/fixtures/empty.ethers' --no-vendors 2> '$work/tmux/stderr'
echo \$? > '$work/tmux/status'
exec sleep 600
RUN
    server_cpus=$(echo "${cpus[@]:$senders:${#cpus[@]}-senders-1}" | tr ' ' ,)
    local pin=()
    [ -n "$server_cpus" ] && pin=(taskset -c "$server_cpus")
    "${pin[@]}" tmux -S "$work/tmux/sock" -f /dev/null new-session -d -x 80 -y 25 \
        "sh '$work/tmux/run.sh'" || { prog_why="tmux did not start"; return 1; }
    prog_tmux set-option -g escape-time 0 > /dev/null
    if ! prog_wait_for "K e l m a r t h" 10; then
        prog_why="no splash: $(head -c 200 "$work/tmux/stderr" 2>/dev/null)"
        prog_end
        return 1
    fi
    prog_tmux send-keys Enter
    prog_wait_for "Available Options" 10 || { prog_why="no menu"; prog_end; return 1; }
    local shell
    shell=$(prog_tmux display-message -p '#{pane_pid}')
    prog_pid=$(pgrep -P "$shell" | head -n 1)
    case $screen in
        monitor)
            prog_tmux send-keys m
            prog_wait_for "Ethernet Monitoring Started/Cleared on" 10 ||
                { prog_why="no monitor"; prog_end; return 1; }
            ;;
        names)
            prog_tmux send-keys a
            prog_wait_for "SELECT FUNCTION" 10 || { prog_why="no names screen"; prog_end; return 1; }
            ;;
    esac
    [ -n "$prog_pid" ] || { prog_why="no process"; prog_end; return 1; }
}

# prog_quit: Esc to the menu, Q; the program's last metrics write is at its exit. Sets
# prog_screen_pkts and prog_screen_drops from the monitor's screen when it shows.
prog_quit() {
    local screen row1
    screen=$(prog_screen)
    prog_screen_pkts=
    prog_screen_drops=
    if grep -qF "Ethernet Monitoring Started/Cleared on" <<< "$screen"; then
        # The status line's Pkts: columns 8 to 16 of row 23, in characters (its box lines are
        # several bytes each).
        local LC_ALL=C.UTF-8 line
        line=$(sed -n 23p <<< "$screen")
        line=${line:7:9}
        prog_screen_pkts=${line// /}
        row1=$(sed -n 1p <<< "$screen")
        prog_screen_drops=0
        [[ $row1 =~ drop\ ([0-9.]+[kMG]?) ]] && prog_screen_drops=${BASH_REMATCH[1]}
    fi
    sleep 0.2  # the Esc apart from what came before
    prog_tmux send-keys Escape
    prog_wait_for "Available Options" 10 && prog_tmux send-keys q
    local deadline=$((SECONDS + 15))
    while [ ! -s "$work/tmux/status" ] && [ $SECONDS -le $deadline ]; do sleep 0.1; done
    prog_status=$(cat "$work/tmux/status" 2>/dev/null)
    prog_end
}

# metric NAME: the value of the series NAME in the program's metrics file.
metric() {
    awk -v n="$1" '$1 ~ "^" n "[{ ]" || $1 == n { v = $2 } END { print v }' \
        "$work/tmux/quorvane.prom" 2>/dev/null
}

# --- One burst into one receiver ----------------------------------------------------------

# send_burst COUNT: COUNT frames by the senders, as fast as they go (or at the rate asked);
# sets sent, offered (Mpps) and snd_cpu (the senders' CPU seconds).
send_burst() {
    local count=$1 per=$(($1 / senders)) spids=() i n
    local cpu_before cpu_after
    children_cpu cpu_before
    for ((i = 0; i < senders; i++)); do
        n=$per
        [ $i -eq 0 ] && n=$((count - per * (senders - 1)))
        local pace=()
        [ "$rate" -gt 0 ] && pace=(--rate $((rate / senders)))
        netns_spawn_a "spids[$i]" timeout 300 "$sender" --iface va --count "$n" \
            --sources "$stations" "${pace[@]}" --cpu "${cpus[$i]}" > "$work/sender.$i" 2>&1
    done
    for ((i = 0; i < senders; i++)); do wait "${spids[$i]}"; done
    children_cpu cpu_after
    snd_cpu=$(awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { printf "%.2f", b - a }')
    sent=0
    local longest=0 s t
    for ((i = 0; i < senders; i++)); do
        s=$(awk '/^sent/ { print $2 }' "$work/sender.$i")
        t=$(awk '/^sent/ { print $7 }' "$work/sender.$i")
        sent=$((sent + ${s:-0}))
        longest=$(awk -v a="$longest" -v b="${t:-0}" 'BEGIN { print (b > a ? b : a) }')
    done
    offered=$(awk -v n="$sent" -v t="$longest" 'BEGIN { printf "%.3f", (t > 0 ? n / t / 1e6 : 0) }')
}

# receive LABEL KIND COMMAND...: one run of the whole load into one receiver; KIND says how to
# start it, tell it is ready and read its counts (none, tcpdump, minimal, command, monitor,
# names: the last two the real program on that screen). BURST (frames) may change the load.
receive() {
    local label=$1 kind=$2
    shift 2
    local out="$work/rx.out" err="$work/rx.err" pid='' ready=0
    : > "$out"
    : > "$err"
    case $kind in
        none) ready=1 ;;
        monitor | names)
            if prog_start "$kind"; then
                pid=$prog_pid
                ready=1
            else
                echo "bench_live: $label did not start: $prog_why" >&2
                rows+=("$label|did not start: $prog_why")
                return
            fi
            ;;
        *)
            netns_spawn_b pid taskset -c "$rx_cpu" "$@" > "$out" 2> "$err"
            case $kind in
                tcpdump) wait_for_text "$err" "listening on" 10 && ready=1 ;;
                minimal) wait_for_text "$out" "^ready" 10 && ready=1 ;;
                command) wait_for_text "$out" "^ready" 3 && ready=1 ;;
            esac
            ;;
    esac
    if [ $ready = 0 ] && [ "$kind" != command ]; then
        echo "bench_live: $label did not start: $(cat "$err")" >&2
        stop "$pid"
        rows+=("$label|did not start")
        return
    fi

    local dropped_before rx_before cpu_before='' cpu_after=''
    dropped_before=$(netns_a cat /sys/class/net/va/statistics/tx_dropped)
    rx_before=$(netns_rx_frames)
    [ -n "$pid" ] && cpu_before=$(cpu_ticks "$pid")
    send_burst "${BURST:-$frames}"
    # Longer than any receiver's block timeout (tcpdump: 1 s), so all that arrived is out.
    sleep 1.5
    [ -n "$pid" ] && cpu_after=$(cpu_ticks "$pid")

    local counted=- drops=- cpu=-
    [ -n "$pid" ] && cpu=$(cpu_between "$cpu_before" "$cpu_after")
    case $kind in
        none) ;;
        monitor | names)
            prog_quit
            counted=$(metric quorvane_packets_total)
            drops=$(metric quorvane_capture_drops_total)
            [ "$prog_status" = 0 ] || notes+=("$label: exit status '${prog_status}'")
            if [ -n "$prog_screen_pkts" ]; then
                if [ "$prog_screen_pkts" = "$counted" ] && [ "$prog_screen_drops" = "$drops" ]; then
                    screen_agreed=$((screen_agreed + 1))
                else
                    screen_notes+=("$label: the screen said Pkts $prog_screen_pkts, drops $prog_screen_drops (row 1); the metrics file $counted and $drops")
                fi
            fi
            ;;
        tcpdump)
            stop "$pid"
            counted=$(awk '/packets captured/ { print $1 }' "$err")
            drops=$(awk '/dropped by kernel/ { print $1 }' "$err")
            ;;
        *)
            stop "$pid"
            counted=$(word_after frames "$out")
            drops=$(word_after drops "$out")
            ;;
    esac
    local link_drops delivered
    link_drops=$(($(netns_a cat /sys/class/net/va/statistics/tx_dropped) - dropped_before))
    delivered=$(($(netns_rx_frames) - rx_before))
    rows+=("$label|$sent|$offered|$delivered|${counted:-?}|${drops:-?}|$cpu|$snd_cpu|$link_drops")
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
# LABEL; with "lost in some run" appended when any run counted less than was sent, and the
# most drops of any run.
median_row() {
    local label=$1
    shift
    local picked worst=0 most=0 row sent counted drops
    picked=$(printf '%s\n' "$@" | awk -F'|' '$7 ~ /^[0-9.]+$/' | sort -t'|' -k7,7g |
        awk '{ r[NR] = $0 } END { if (NR) print r[int((NR + 1) / 2)] }')
    for row in "$@"; do
        IFS='|' read -r _ sent _ _ counted drops _ <<< "$row"
        [[ $counted =~ ^[0-9]+$ && $sent =~ ^[0-9]+$ ]] && [ $((sent - counted)) -gt "$worst" ] &&
            worst=$((sent - counted))
        [[ $drops =~ ^[0-9]+$ ]] && [ "$drops" -gt "$most" ] && most=$drops
    done
    if [ -z "$picked" ]; then
        # What the first run said of itself (did not start, and why).
        rows+=("$label|$(field 2 "${1:-|did not run}")")
        return
    fi
    rows+=("$label|${picked#*|}")
    [ "$worst" -gt 0 ] && notes+=("$label: up to $worst frames lost in one run, up to $most dropped")
}

# field N ROW: the Nth field of a row (from 1).
field() { cut -d'|' -f"$1" <<< "$2"; }

rows=()
notes=()
screen_notes=()
screen_agreed=0
repeat=${BENCH_LIVE_REPEAT:-7}
[[ $repeat =~ ^[1-9][0-9]*$ ]] || repeat=7

# --- The rate: senders added while the rate the minimal loop is offered still rises --------
if [ -z "$senders" ]; then
    best_rate=0
    best_senders=1
    probes=()
    for n in 1 2 4 6 8; do
        [ "$n" -le "$max_senders" ] || break
        senders=$n
        rows=()
        BURST=$probe_frames receive "probe" minimal "$minimal" -i vb --buffer-mib "$ring_mib"
        got=$(field 3 "${rows[0]}")
        probes+=("$n: $got")
        [[ $got =~ ^[0-9.]+$ ]] || break
        # Stopped rising: less than 5 % more than with the senders before; those are taken.
        awk -v g="$got" -v b="$best_rate" 'BEGIN { exit !(g > b * 1.05) }' || break
        best_rate=$got
        best_senders=$n
    done
    senders=$best_senders
    echo "senders (Mpps offered to min_pcap_live, $probe_frames frames): ${probes[*]}; taking $senders"
fi
rows=()

receive "senders alone (no receiver)" none
alone_row=${rows[0]}
rows=()
receive "tcpdump -w /dev/null" tcpdump tcpdump -i vb -B $((ring_mib * 1024)) -w /dev/null
tcpdump_row=${rows[0]}

# The minimal loop and the Quorvane rows take turns, so that a busy neighbour on the machine
# weighs on all alike; a single run here varies by 15 % or more.
minimal_rows=()
path_rows=()
monitor_rows=()
names_rows=()
path_ratios=()
monitor_ratios=()
# ratio_of ROW BASE: the CPU of ROW over that of BASE.
ratio_of() {
    awk -v u="$(field 7 "$1")" -v b="$(field 7 "$2")" \
        'BEGIN { if (u ~ /^[0-9.]+$/ && b > 0) printf "%.2f", u / b; else print "?" }'
}
for ((r = 0; r < repeat; r++)); do
    rows=()
    receive "min_pcap_live" minimal "$minimal" -i vb --buffer-mib "$ring_mib"
    minimal_rows+=("${rows[0]}")
    if [ -n "${QUORVANE_LIVE_CMD:-}" ]; then
        rows=()
        ring_option=
        [[ $QUORVANE_LIVE_CMD == *quorvane_live_path* ]] && ring_option=" --buffer-mib $ring_mib"
        receive_command "quorvane_live_path" "$QUORVANE_LIVE_CMD$ring_option"
        path_rows+=("${rows[0]}")
        path_ratios+=("$(ratio_of "${rows[0]}" "${minimal_rows[r]}")")
    fi
    if [ -z "$program_skip" ]; then
        rows=()
        receive "quorvane -i, monitor" monitor
        monitor_rows+=("${rows[0]}")
        monitor_ratios+=("$(ratio_of "${rows[0]}" "${minimal_rows[r]}")")
        rows=()
        receive "quorvane -i, names screen" names
        names_rows+=("${rows[0]}")
    fi
done
label_of_median="median of $repeat"
[ "$repeat" = 1 ] && label_of_median="1 run"
rows=("$alone_row" "$tcpdump_row")
median_row "min_pcap_live ($label_of_median)" "${minimal_rows[@]}"
base_row=${rows[2]}
# A stall of 150 ms every second: at a million frames a second, 150 k frames wait in the ring.
receive "min_pcap_live, stall, 32 MiB" minimal "$minimal" -i vb --stall 150 --stall-every 1000
receive "min_pcap_live, stall, 64 MiB" minimal "$minimal" -i vb --stall 150 --stall-every 1000 \
    --buffer-mib 64
if [ -n "${QUORVANE_LIVE_CMD:-}" ]; then
    median_row "quorvane_live_path ($label_of_median)" "${path_rows[@]}"
else
    rows+=("quorvane_live_path|skipped: QUORVANE_LIVE_CMD is empty")
fi
if [ -n "${QUORVANE_LIVE_STALL_CMD:-}" ]; then
    receive_command "quorvane_live_path, stall, 32 MiB" "$QUORVANE_LIVE_STALL_CMD"
    # The same with the buffer the minimal loop needed (only where it takes the option).
    [[ $QUORVANE_LIVE_STALL_CMD == *quorvane_live_path* ]] &&
        receive_command "quorvane_live_path, stall, 64 MiB" "$QUORVANE_LIVE_STALL_CMD --buffer-mib 64"
else
    rows+=("quorvane_live_path, stall|skipped: QUORVANE_LIVE_STALL_CMD is empty")
fi
if [ -z "$program_skip" ]; then
    median_row "quorvane -i, monitor ($label_of_median)" "${monitor_rows[@]}"
    median_row "quorvane -i, names screen ($label_of_median)" "${names_rows[@]}"
else
    rows+=("quorvane -i (the program)|skipped: $program_skip")
fi

# The table, with the ratios to the minimal loop (the third row).
base_cpu=$(field 7 "$base_row")
base_sent=$(field 2 "$base_row")
base_snd=$(field 8 "$base_row")
alone_snd_per_frame=$(awk -v s="$(field 8 "$alone_row")" -v n="$(field 2 "$alone_row")" \
    'BEGIN { if (s ~ /^[0-9.]+$/ && n > 0) print s / n; else print "" }')
# whole COST_CPU SND SENT: the receiver's CPU and the senders' beyond sending alone.
whole() {
    awk -v u="$1" -v s="$2" -v n="$3" -v a="$alone_snd_per_frame" 'BEGIN {
        if (u !~ /^[0-9.]+$/ || s !~ /^[0-9.]+$/ || a == "") { print "?"; exit }
        printf "%.3f", u + s - a * n }'
}
base_whole=$(whole "$base_cpu" "$base_snd" "$base_sent")
printf '\n%-40s %8s %6s %9s %9s %7s %8s %6s %7s %6s %7s\n' receiver sent Mpps delivered counted \
    drops lost "cpu s" "cpu/min" "snd s" "all/min"
for row in "${rows[@]}"; do
    IFS='|' read -r label sent offered delivered counted drops cpu snd link_drops <<< "$row"
    if [ -z "${offered:-}" ]; then
        printf '%-40s %s\n' "$label" "$sent"
        continue
    fi
    lost="-"
    [[ $counted =~ ^[0-9]+$ ]] && lost=$((sent - counted))
    ratios=$(awk -v u="$cpu" -v bu="$base_cpu" -v w="$(whole "$cpu" "$snd" "$sent")" \
        -v bw="$base_whole" -v s="$snd" 'BEGIN {
        p = (u ~ /^[0-9.]+$/ && bu > 0) ? sprintf("%.2f", u / bu) : "-";
        q = (w ~ /^[0-9.]+$/ && bw > 0) ? sprintf("%.2f", w / bw) : "-";
        printf "%7s %6s %7s", p, s, q }')
    printf '%-40s %8s %6s %9s %9s %7s %8s %6s %s\n' "$label" "$sent" "$offered" "$delivered" \
        "$counted" "$drops" "$lost" "$cpu" "$ratios"
    [ "$link_drops" -gt 0 ] 2>/dev/null && echo "    ($link_drops frames dropped by the veth itself)"
done
ring_frames=$((ring_mib * 1024 * 1024 / ring_frame_bytes))
ring_ms=$(awk -v f="$ring_frames" -v r="$(field 3 "$base_row")" \
    'BEGIN { if (r > 0) printf "%.0f", f / (r * 1e6) * 1000; else print "?" }')
echo "($senders senders on cores ${cpus[*]:0:$senders}, as fast as they go unless BENCH_LIVE_RATE;" \
    "the receiver pinned to core $rx_cpu, all its threads;"
echo " Mpps: offered, frames sent / the longest sending time; delivered: vb's rx_packets;" \
    "lost: sent - counted;"
echo " cpu s: the receiver's user + system time, all its threads, first frame to 1.5 s after the" \
    "last; snd s: the senders';"
echo " all/min: receiver + senders' time beyond sending alone, over the minimal loop's;"
echo " ring: $ring_mib MiB unless the label says (-B / --buffer-mib / tcpdump -B), about" \
    "$ring_frames frames of 64 bytes, ${ring_ms} ms at the minimal loop's rate;"
echo " stall: 150 ms asleep every second in the thread that counts;" \
    "quorvane -i: counted and drops from its metrics file, written at its exit)"
# median_ratio RATIO...: the middle one (the mean of the two middle ones for an even count).
median_ratio() {
    printf '%s\n' "$@" | grep -v '?' | sort -g |
        awk '{ r[NR] = $0 } END { print (NR == 0 ? "?" : NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2) }'
}
[ "${#path_ratios[@]}" -gt 0 ] &&
    echo "quorvane_live_path / min_pcap_live CPU, run by run: ${path_ratios[*]} (median $(median_ratio "${path_ratios[@]}"))"
[ "${#monitor_ratios[@]}" -gt 0 ] &&
    echo "quorvane -i, monitor / min_pcap_live CPU, run by run: ${monitor_ratios[*]} (median $(median_ratio "${monitor_ratios[@]}"))"
[ "$screen_agreed" -gt 0 ] &&
    echo "quorvane -i, monitor: the screen (Pkts, row 1's drops) agreed with the metrics file in $screen_agreed of ${#monitor_rows[@]} runs"
for note in "${screen_notes[@]}"; do echo "$note"; done
for note in "${notes[@]}"; do echo "$note"; done
# A metrics file that counts monitor runs only shows no frames here: say so, not just "lost".
names_zero=0
for row in "${names_rows[@]}"; do [ "$(field 5 "$row")" = 0 ] && names_zero=$((names_zero + 1)); done
[ "$names_zero" -gt 0 ] &&
    echo "quorvane -i, names screen: its metrics file counted no frames in $names_zero of ${#names_rows[@]} runs (a metrics file that counts monitor runs only)"
exit 0
