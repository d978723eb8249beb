#!/usr/bin/env bash
# Counting in the kernel as a user sees it: Quorvane on vb with its eBPF program on vb's
# ingress ("kern" on row 1) while senders pinned to several CPUs send a plan of frames all at
# the same moment, then a thousand new stations at once (the CPUs race to insert each one):
# every station's count, the totals and the broadcasts exact, and every frame vb received
# counted. A ping across the pair goes through while it counts. The program is gone from the
# interface after q, after SIGTERM and after SIGKILL (and a restart attaches again); without
# privilege --capture kernel ends at once with exit code 1 and says why. Skipped where BPF
# cannot be loaded.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_KERNEL_MARK="kern"            # row 1, ending at column 80
EXPECT_NO_PRIVILEGE_EXIT=1
EXPECT_NO_PRIVILEGE_TEXT="CAP_BPF"   # stderr names what is missing
EXPECT_KERNEL_REFUSAL="kernel counting"  # what a refusal of the kernel path says
EXPECT_FILTER_NOTICE="counting through libpcap, not in the kernel"
RACE_STATIONS=1000                   # new at once; with the plan's, within the table's 1024
RACE_FIRST=4096                      # their numbers: 02:00:00:00:10:00 on
RACE_ROUNDS=4                        # frames from each station per sender
# -------------------------------------------------------------------------------------------

netns_require_root_or_skip
sender=$(capture_frame_sender "$binary") || exit 1
attached=$(dirname "$sender")/bpf_attached
[ -x "$attached" ] || { echo "FAIL: no bpf_attached beside $sender" >&2; exit 1; }
netns_make_pair

tcx_line() { netns_b "$attached" vb 2>&1; }
# The program's id on vb's TCX ingress, empty for none.
tcx_ids() { tcx_line | awk '$1 == "tcx" { for (i = 3; i <= NF; ++i) print $i }'; }
# Nothing of ours on vb: no TCX program, no XDP program, no tc filter; the program unloaded.
nothing_attached() {
    local why=$1 id=${2:-}
    [ "$(tcx_line)" = "tcx 0" ] || e2e_fail "$why: vb's TCX ingress still has: $(tcx_line)"
    netns_b ip -d link show dev vb | grep -q "xdp" && e2e_fail "$why: an XDP program on vb"
    [ -z "$(netns_b tc filter show dev vb ingress 2>/dev/null)" ] ||
        e2e_fail "$why: a tc filter on vb"
    if [ -n "$id" ] && command -v bpftool > /dev/null; then
        bpftool prog show id "$id" > /dev/null 2>&1 && e2e_fail "$why: program $id still loaded"
    fi
    return 0
}

# With no terminal the program ends after its source has opened: a kernel path that could
# not load says so first, and then this test cannot run here. Either way nothing is left.
err=$(netns_b timeout 10 "$binary" -i vb --capture kernel < /dev/null 2>&1 > /dev/null)
if grep -qF -- "$EXPECT_KERNEL_REFUSAL" <<< "$err"; then
    netns_skip "the kernel counting program cannot be loaded here: $err"
fi
nothing_attached "after a start with no terminal"
# A filter is libpcap's: said at the start, and nothing goes on vb.
err=$(netns_b timeout 10 "$binary" -i vb -f "ether broadcast" < /dev/null 2>&1 > /dev/null)
grep -qF -- "$EXPECT_FILTER_NOTICE" <<< "$(head -n 1 <<< "$err")" ||
    e2e_fail "-f with the kernel path at hand said: $err"
nothing_attached "with a filter"

# No privilege: a copy of the binary run as nobody with no capabilities at all.
nobody_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-nobody.XXXXXX")
netns_at_exit "rm -rf '$nobody_dir'"
chmod 755 "$nobody_dir"
cp "$binary" "$nobody_dir/quorvane"
chmod 755 "$nobody_dir/quorvane"
err=$(cd / && timeout 10 ip netns exec "$NETNS_B" setpriv --reuid=65534 --regid=65534 \
    --clear-groups --inh-caps=-all "$nobody_dir/quorvane" -i vb --capture kernel \
    < /dev/null 2>&1 > /dev/null)
code=$?
[ "$code" = "$EXPECT_NO_PRIVILEGE_EXIT" ] || e2e_fail "unprivileged --capture kernel exited $code: $err"
grep -qF -- "$EXPECT_NO_PRIVILEGE_TEXT" <<< "$err" ||
    e2e_fail "unprivileged --capture kernel said: $err"
[ "$(wc -l <<< "$err")" = 1 ] || e2e_fail "unprivileged --capture kernel said more: $err"

# The CPUs the senders are pinned to: up to four of those this test may use.
read -ra cpus <<< "$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status |
    tr ',' '\n' | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }' |
    head -n 4 | tr '\n' ' ')"
[ "${#cpus[@]}" -ge 1 ] || e2e_fail "no CPU to send from"

# start_program [OPTIONS...]: Quorvane in namespace b on vb, in the monitor.
start_program() {
    : > "$E2E_DIR/empty.ethers"  # no names from an ethers file
    cat > "$E2E_DIR/kernel.sh" <<RUN
#!/bin/sh
exec ip netns exec '$NETNS_B' '$binary' -i vb --ethers '$E2E_DIR/empty.ethers' --no-vendors $*
RUN
    chmod +x "$E2E_DIR/kernel.sh"
    e2e_start_monitor "$E2E_DIR/kernel.sh"
}
row1_says_kern() { [[ $(e2e_row 1) == *" $EXPECT_KERNEL_MARK" ]]; }
# wait_for_exit PID: the process has ended (within 10 s).
wait_for_exit() {
    local deadline=$((SECONDS + 10))
    while kill -0 "$1" 2>/dev/null; do
        [ $SECONDS -le $deadline ] || e2e_fail "process $1 did not end"
        sleep 0.1
    done
}

# send_at_once SENDER_ARGS...: one sender per CPU, all starting at the same instant.
send_at_once() {
    local at pids=() i
    at=$(($(date +%s%N) + 300000000))
    for i in "${!cpus[@]}"; do
        netns_spawn_a "pids[$i]" "$sender" --iface va --cpu "${cpus[$i]}" --start-at "$at" "$@" \
            > /dev/null
    done
    for i in "${!pids[@]}"; do wait "${pids[$i]}" || e2e_fail "frame_sender failed: $*"; done
}

# --- Counting, exactly ----------------------------------------------------------------------
metrics="$E2E_DIR/kernel.prom"
start_program --metrics-file "$metrics"
wait_until 5 row1_says_kern
id=$(tcx_ids)
[ "$(wc -w <<< "$id")" = 1 ] || e2e_fail "not one program on vb's TCX ingress: $(tcx_line)"
sleep 0.5
[ "$(status_packets)" = 0 ] || e2e_fail "frames counted before any was sent"

senders=${#cpus[@]}
send_at_once --plan "$(plan_sender_arg)"
send_at_once --count $((RACE_STATIONS * RACE_ROUNDS)) --sources "$RACE_STATIONS" \
    --first "$RACE_FIRST"
plan_frames=$(($(plan_sum frames) * senders))
total=$((plan_frames + RACE_STATIONS * RACE_ROUNDS * senders))
wait_until 10 equals status_packets "$total"
sleep 0.5
[ "$(status_packets)" = "$total" ] || e2e_fail "packets $(status_packets), sent $total"
[ "$(netns_rx_frames)" = "$total" ] || e2e_fail "vb received $(netns_rx_frames), sent $total"
wait_until 5 equals status_stations "$(($(plan_sum stations) + RACE_STATIONS))"
wait_until 5 equals status_broadcasts "$(($(plan_sum broadcasts) * senders))"
kbytes=$(((999 + $(plan_sum bytes) * senders + RACE_STATIONS * RACE_ROUNDS * senders * 64) / 1000))
wait_until 5 equals status_kbytes "$kbytes"

# Traffic goes through while it is counted: a ping across the pair, and every frame of it
# that vb received is counted too.
netns_a ip addr add 169.254.77.1/24 dev va
netns_b ip addr add 169.254.77.2/24 dev vb
netns_a ping -c 3 -i 0.2 -W 2 169.254.77.2 > "$E2E_DIR/ping.out" 2>&1 ||
    e2e_fail "no ping across the pair while counted: $(cat "$E2E_DIR/ping.out")"
received=$(netns_rx_frames)
[ "$received" -gt "$total" ] || e2e_fail "the ping did not reach vb"
wait_until 5 equals status_packets "$received"
row1_says_kern || e2e_fail "row 1 does not say $EXPECT_KERNEL_MARK: $(e2e_row 1)"
# No addresses and no neighbours again: the kernel sends nothing more on the pair.
netns_a ip addr flush dev va
netns_b ip addr flush dev vb
netns_a ip neigh flush dev va
netns_b ip neigh flush dev vb

# q: the counts of every station as written at the end, and nothing left on vb.
e2e_quit_from_monitor
nothing_attached "after q" "$id"
station_count() {  # station_count ADDRESS (aa:bb:cc:dd:ee:ff)
    awk -v a="address=\"$1\"" '/^quorvane_station_packets_total\{/ && index($0, a) { print $NF }' \
        "$metrics"
}
for line in "${CAPTURE_PLAN[@]}"; do
    read -r src n _ _ <<< "$line"
    address=$(sed 's/../&:/g; s/:$//' <<< "$src" | tr 'A-F' 'a-f')
    [ "$(station_count "$address")" = $((n * senders)) ] ||
        e2e_fail "station $address: $(station_count "$address") frames, sent $((n * senders))"
done
wrong=0
for ((k = RACE_FIRST; k < RACE_FIRST + RACE_STATIONS; k++)); do
    address=$(printf '02:00:00:00:%02x:%02x' $((k >> 8)) $((k & 255)))
    [ "$(station_count "$address")" = $((RACE_ROUNDS * senders)) ] || wrong=$((wrong + 1))
done
[ "$wrong" = 0 ] || e2e_fail "$wrong of the $RACE_STATIONS new stations not counted exactly"

# --capture pcap: libpcap counts, row 1 says nothing of the kernel, nothing is on vb.
e2e_cleanup
start_program --capture pcap
sleep 1
row1_says_kern && e2e_fail "--capture pcap: row 1 says $EXPECT_KERNEL_MARK"
nothing_attached "with --capture pcap"
netns_a "$sender" --iface va --plan 020000000042x9 > /dev/null || e2e_fail "frame_sender failed"
wait_until 5 equals status_packets 9
e2e_quit_from_monitor

# --- Every ending takes the program away ----------------------------------------------------
e2e_cleanup
start_program
wait_until 5 row1_says_kern
id=$(tcx_ids)
pid=$(e2e_pid)
kill -TERM "$pid"
wait_for_exit "$pid"
nothing_attached "after SIGTERM" "$id"

e2e_cleanup
start_program
wait_until 5 row1_says_kern
id=$(tcx_ids)
pid=$(e2e_pid)
kill -KILL "$pid"
wait_for_exit "$pid"
nothing_attached "after SIGKILL" "$id"
# And the next start attaches anew and counts.
e2e_cleanup
start_program
wait_until 5 row1_says_kern
[ "$(wc -w <<< "$(tcx_ids)")" = 1 ] || e2e_fail "after a restart: $(tcx_line)"
netns_a "$sender" --iface va --plan 020000000042x9 > /dev/null || e2e_fail "frame_sender failed"
wait_until 5 equals status_packets 9
e2e_quit_from_monitor
nothing_attached "after the restart's q"
e2e_pass "kernel counting on a veth pair"
