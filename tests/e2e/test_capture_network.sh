#!/usr/bin/env bash
# The test network the capture tests stand on: a veth pair between two namespaces carries
# exactly the frames frame_sender writes (sources, destinations, sizes, counts) and not one
# frame of the kernel's own; bulk mode goes round its sources; a paced run keeps its
# deadlines; and frame_sender refuses every link that could reach further than the pair.
source "$(dirname "$0")/netns.sh"
binary=$(readlink -f "$1")
netns_require_root_or_skip
command -v tcpdump > /dev/null 2>&1 || netns_skip "no tcpdump"
sender=${FRAME_SENDER:-$(dirname "$binary")/tests/tools/frame_sender}
[ -x "$sender" ] || { echo "FAIL: no frame_sender (set FRAME_SENDER)" >&2; exit 1; }

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-net.XXXXXX")
netns_at_exit "rm -rf '$work'"
netns_make_pair

# capture_start: tcpdump on vb into $work/cap.pcap; capture_stop EXPECTED: ends it once it
# has written EXPECTED frames and lists them in $work/frames as "source destination length".
capture_start() {
    rm -f "$work/cap.pcap"
    netns_spawn_b tcpdump_pid tcpdump -i vb -s 2048 -Z root -U -w "$work/cap.pcap" \
        > /dev/null 2> "$work/tcpdump.err"
    local deadline=$((SECONDS + 10))
    until grep -q "listening on" "$work/tcpdump.err"; do
        [ $SECONDS -le $deadline ] || fail "tcpdump did not start: $(cat "$work/tcpdump.err")"
        sleep 0.1
    done
}
capture_stop() {
    local deadline=$((SECONDS + 10))
    while [ "$(tcpdump -r "$work/cap.pcap" 2> /dev/null | wc -l)" -lt "$1" ]; do
        [ $SECONDS -le $deadline ] || break
        sleep 0.2
    done
    sleep 0.3  # anything extra would be in by now
    kill -INT "$tcpdump_pid"
    wait "$tcpdump_pid"
    tcpdump -e -nn -r "$work/cap.pcap" 2> /dev/null | grep -v '^[[:space:]]' |
        awk '{ sub(",", "", $4); sub(":", "", $NF); print $2, $4, $NF }' > "$work/frames"
}

# Quiet: with IPv6 off and no addresses, nothing at all crosses the pair.
sleep 3
[ "$(netns_rx_frames)" = 0 ] || fail "vb received $(netns_rx_frames) frames nobody sent"
[ "$(netns_a cat /sys/class/net/va/statistics/rx_packets)" = 0 ] || fail "va received frames"

# A plan: three sources, broadcasts among them, a per-entry size and a 12-digit address.
capture_start
netns_a "$sender" --iface va --dest 02:00:00:00:99:99 \
    --plan 02:00:00:00:00:01x10,02:00:00:00:00:02x25@bcast,02000000000Ax7/1514,02:00:00:00:00:01x2@02:00:00:00:00:02 \
    > "$work/sent" || fail "frame_sender: $(cat "$work/sent")"
grep -q "^sent 44 frames (12966 bytes)" "$work/sent" || fail "frame_sender said: $(cat "$work/sent")"
capture_stop 44
sort "$work/frames" | uniq -c | awk '{ print $1, $2, $3, $4 }' | sort > "$work/got"
sort > "$work/want" << 'WANT'
10 02:00:00:00:00:01 02:00:00:00:99:99 64
2 02:00:00:00:00:01 02:00:00:00:00:02 64
25 02:00:00:00:00:02 ff:ff:ff:ff:ff:ff 64
7 02:00:00:00:00:0a 02:00:00:00:99:99 1514
WANT
diff "$work/want" "$work/got" > /dev/null ||
    fail "plan arrived as:"$'\n'"$(cat "$work/got")"$'\n'"expected:"$'\n'"$(cat "$work/want")"

# Bulk: 100 frames round robin over 7 sources, the first two getting the odd ones.
capture_start
netns_a "$sender" --iface va --count 100 --sources 7 --size 128 > /dev/null ||
    fail "bulk frame_sender failed"
capture_stop 100
awk '{ print $1, $3 }' "$work/frames" | sort | uniq -c | awk '{ print $1, $2, $3 }' | sort \
    > "$work/got"
printf '%s\n' "15 02:00:00:00:00:01 128" "15 02:00:00:00:00:02 128" \
    "14 02:00:00:00:00:03 128" "14 02:00:00:00:00:04 128" "14 02:00:00:00:00:05 128" \
    "14 02:00:00:00:00:06 128" "14 02:00:00:00:00:07 128" | sort > "$work/want"
diff "$work/want" "$work/got" > /dev/null || fail "bulk arrived as:"$'\n'"$(cat "$work/got")"

# Paced: frame 19 of 20 at 100 a second is not due before 0.19 s.
start=$EPOCHREALTIME
netns_a "$sender" --iface va --count 20 --rate 100 --cpu 0 > /dev/null || fail "paced run failed"
elapsed_ms=$(( (${EPOCHREALTIME/./} - ${start/./}) / 1000 ))
[ "$elapsed_ms" -ge 190 ] || fail "20 frames at 100/s took only ${elapsed_ms} ms"

# Refusals, each with exit code 1 and nothing sent: loopback, a link of another driver, a veth
# whose peer is in a bridge, and a veth whose peer is in a namespace ip netns did not make.
before=$(netns_rx_frames)
netns_a "$sender" --iface lo --count 1 2> "$work/err" && fail "sent on lo"
grep -q "refusing: lo is not a veth" "$work/err" || fail "lo: $(cat "$work/err")"
netns_b ip link add qvbr0 type bridge
netns_b ip link set qvbr0 up
netns_b "$sender" --iface qvbr0 --count 1 2> "$work/err" && fail "sent on a bridge"
grep -q "refusing: qvbr0 is not a veth (driver bridge)" "$work/err" || fail "bridge: $(cat "$work/err")"
netns_b ip link set vb master qvbr0
netns_a "$sender" --iface va --count 1 2> "$work/err" && fail "sent to a bridged peer"
grep -q "refusing: the peer is part of a bridge" "$work/err" || fail "bridge: $(cat "$work/err")"
netns_b "$sender" --iface vb --count 1 2> "$work/err" && fail "sent on a bridge port"
netns_b ip link set vb nomaster
netns_b ip link del qvbr0
netns_spawn_a holder unshare --net sleep 30
netns_at_exit "kill $holder 2> /dev/null"
deadline=$((SECONDS + 5))
until [ "$(readlink "/proc/$holder/ns/net")" != "$(netns_a readlink /proc/self/ns/net)" ]; do
    [ $SECONDS -le $deadline ] || fail "no namespace for the stray peer"
    sleep 0.1
done
netns_a ip link add qvx0 type veth peer name qvx1
netns_a ip link set qvx1 netns "$holder"
netns_a ip link set qvx0 up
netns_a "$sender" --iface qvx0 --count 1 2> "$work/err" && fail "sent to a stray peer"
grep -q "refusing: the peer is in a namespace not made by ip netns" "$work/err" ||
    fail "stray peer: $(cat "$work/err")"
[ "$(netns_rx_frames)" = "$before" ] || fail "a refused run still sent"
echo "PASS: the veth pair carries what frame_sender sends, and nothing else"
