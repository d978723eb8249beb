#!/usr/bin/env bash
# Captures the tools make, replayed as a user would, each against what the tools themselves
# say of it: tcpdump on the sending side of a veth pair (a host's capture: ARP and pings, short
# frames with no padding, no errors); that file cut to 10 bytes a frame by editcap (every frame
# a fragment, no station, no broadcast); dumpcap on an Ethernet interface and on "any" at once
# (the other link type's frames left out, and said so on row 1 and at the end); and a pipe
# from tcpdump -w -. Needs root (namespaces of its own, link-local addresses on the pair only)
# and tcpdump; the editcap and dumpcap parts are SKIPPED where Wireshark's tools are missing.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_BYTES_AT_CLEAR=999
EXPECT_LEFT_OUT_TYPE=113  # dumpcap's "any": Linux cooked capture
# -------------------------------------------------------------------------------------------

netns_require_root_or_skip
command -v tcpdump > /dev/null 2>&1 || netns_skip "no tcpdump"
sender=$(capture_frame_sender "$binary") || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-captured.XXXXXX")
netns_at_exit "rm -rf '$work'"
netns_make_pair
netns_a ip addr add 169.254.7.1/24 dev va
netns_b ip addr add 169.254.7.2/24 dev vb
skipped=()

condition() { local row; row=$(e2e_row 1); echo "${row:71:9}"; }
condition_is() { [ "$(condition)" = "$(printf '%9s' "$1")" ]; }
notice() { local row; row=$(e2e_row 1); echo "${row:10:60}"; }
pings() { netns_a ping -c 3 -i 0.2 -q 169.254.7.2 > /dev/null || e2e_fail "ping failed"; }
# stop_capture PID: a capture started with netns_spawn_a, ended as ^C would.
stop_capture() { kill -INT "$1"; wait "$1"; }
# The pings' frames (two ARP, six ICMP) must be in the file before ^C: frames still in the
# kernel's open ring block when tcpdump stops are never written.
host_file_done() {
    tcpdump -e -nn -r "$work/host.pcap" 2> /dev/null > "$work/host.now" &&
        [ "$(wc -l < "$work/host.now")" -ge 8 ] && grep -q "length 42:" "$work/host.now"
}
# ... and on both interfaces of dumpcap's file.
mixed_frames() { tshark -r "$work/mixed.pcapng" -Y "frame.interface_id == $1" 2> /dev/null | wc -l; }
mixed_file_done() { [ "$(mixed_frames 0)" -ge 8 ] && [ "$(mixed_frames 1)" -ge 8 ]; }
hex_ident() { echo "$1"; }  # the grid's identifiers: 12 upper-case hex digits

# replay FILE: the monitor over it at top speed, to its end.
replay() {
    cat > "$work/run.sh" <<RUN
#!/bin/sh
exec '$binary' -r '$1' --topspeed --ethers '$E2E_EMPTY_ETHERS' --no-vendors 2> '$work/stderr'
RUN
    chmod +x "$work/run.sh"
    e2e_start_monitor_noticed "$work/run.sh"
    wait_until 5 condition_is "file end"
    sleep 0.3  # the tick after the end
}
# expect FIELD VALUE WHAT
expect() { [ "$(e2e_status_field "$1")" = "$2" ] || e2e_fail "$3: $1 $(e2e_status_field "$1"), expected $2"; }

# --- A host's capture: tcpdump on the sending interface ------------------------------------
netns_spawn_a tcpdump_pid tcpdump -i va -s 2048 --immediate-mode -U -w "$work/host.pcap" 2> "$work/tcpdump.err"
wait_until 10 grep -q "listening on" "$work/tcpdump.err"
pings
wait_until 10 host_file_done
stop_capture "$tcpdump_pid"
tcpdump -e -nn -r "$work/host.pcap" > "$work/host.txt" 2> /dev/null
frames=$(wc -l < "$work/host.txt")
bytes=$(grep -oE "length [0-9]+:" "$work/host.txt" | tr -dc '0-9\n' | awk '{ s += $1 } END { print s }')
broadcasts=$(grep -c "> ff:ff:ff:ff:ff:ff" "$work/host.txt")
grep -q "length 42:" "$work/host.txt" || e2e_fail "no short frame (ARP) in the host's capture"
[ "$frames" -ge 8 ] || e2e_fail "tcpdump captured $frames frames"
replay "$work/host.pcap"
expect Pkts "$frames" "host capture"
expect KB $(((EXPECT_BYTES_AT_CLEAR + bytes) / 1000)) "host capture"
expect Stns 2 "host capture"
expect Bcst "$broadcasts" "host capture"
expect Frag 0 "host capture: short frames are no errors"
expect CRC 0 "host capture"
e2e_quit_from_monitor
e2e_cleanup

# --- The same cut to 10 bytes a frame ------------------------------------------------------
if command -v editcap > /dev/null 2>&1; then
    editcap -s 10 "$work/host.pcap" "$work/cut.pcap" || e2e_fail "editcap failed"
    replay "$work/cut.pcap"
    expect Pkts "$frames" "cut to 10 bytes"
    expect KB $(((EXPECT_BYTES_AT_CLEAR + bytes) / 1000)) "cut to 10 bytes"
    expect Stns 0 "cut to 10 bytes"
    expect Bcst 0 "cut to 10 bytes"
    expect Frag "$frames" "cut to 10 bytes"
    e2e_quit_from_monitor
    e2e_cleanup
else
    skipped+=("editcap is missing")
fi

# --- dumpcap on va and on "any": two link types in one pcapng ------------------------------
if command -v dumpcap > /dev/null 2>&1 && command -v tshark > /dev/null 2>&1; then
    netns_spawn_a dumpcap_pid dumpcap -q -i va -i any -w "$work/mixed.pcapng" 2> "$work/dumpcap.err"
    sleep 2  # dumpcap says nothing when it is ready
    pings
    wait_until 10 mixed_file_done
    stop_capture "$dumpcap_pid"
    ethernet=$(mixed_frames 0)
    other=$(mixed_frames 1)
    [ "$ethernet" -gt 0 ] && [ "$other" -gt 0 ] || e2e_fail "dumpcap: $ethernet and $other frames"
    replay "$work/mixed.pcapng"
    expect Pkts "$ethernet" "two link types"
    [ "$(notice)" = "$(printf '%-60s' "$other frames left out: not Ethernet (link type $EXPECT_LEFT_OUT_TYPE)")" ] ||
        e2e_fail "row 1 from column 11: '$(notice)'"
    e2e_quit_from_monitor
    [ "$(cat "$work/stderr")" = "quorvane: $work/mixed.pcapng: $other frames left out, on 1 interface that is not Ethernet (link type $EXPECT_LEFT_OUT_TYPE)" ] ||
        e2e_fail "stderr: $(cat "$work/stderr")"
    e2e_cleanup
else
    skipped+=("dumpcap and tshark are missing")
fi

# --- A pipe from tcpdump -w - --------------------------------------------------------------
cat > "$work/pipe.sh" <<RUN
#!/bin/sh
ip netns exec '$NETNS_B' tcpdump -i vb -U -w - 2> '$work/pipe.err' |
    { '$binary' -r - --ethers '$E2E_EMPTY_ETHERS' --no-vendors; echo \$? > '$work/pipe.status'; }
RUN
chmod +x "$work/pipe.sh"
e2e_start_monitor "$work/pipe.sh"
wait_until 10 grep -q "listening on" "$work/pipe.err"
netns_a "$sender" --iface va --plan "$(plan_sender_arg)" > /dev/null || e2e_fail "frame_sender failed"
wait_until 10 equals status_packets "$(plan_sum frames)"
[ "$(status_stations)" = "$(plan_sum stations)" ] || e2e_fail "pipe: stations $(status_stations)"
[ "$(status_broadcasts)" = "$(plan_sum broadcasts)" ] || e2e_fail "pipe: broadcasts $(status_broadcasts)"
check_grid hex_ident
# tcpdump goes on writing after the quit (it goes with its namespace): the program's own status.
e2e_leave_monitor
e2e_keys q
wait_until 5 test -s "$work/pipe.status"
[ "$(cat "$work/pipe.status")" = 0 ] || e2e_fail "exit status $(cat "$work/pipe.status")"
e2e_no_sanitizer_reports
e2e_finish "captures of tcpdump, editcap and dumpcap, and a tcpdump pipe, replayed as the tools count them"
