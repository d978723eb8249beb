#!/usr/bin/env bash
# Capture-file replay as a user sees it: `quorvane -r FILE --topspeed` shows on the monitor
# every station of the file with exactly its frames, and the file's totals and broadcasts.
# Once with a file written here, once (as root) with one tcpdump captured off a veth pair.
# A file that is not there ends it with exit code 1; -r with -i is a usage error (2).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8  # substrings of the screen count characters, not bytes

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_SPLASH="K e l m a r t h"
EXPECT_MENU="Available Options"
EXPECT_MONITOR="Ethernet Monitoring Started/Cleared on"
EXPECT_LEGEND="F2-Stn ID  F3-Sort Stn"
EXPECT_EXIT_TEXT="Exit from Quorvane"
EXPECT_STATUS_ROW=23           # its fields' columns: E2E_STATUS_FIELDS in lib.sh
EXPECT_BYTES_AT_CLEAR=999      # TotalBytes starts at 999 at every clear
EXPECT_FRAME_OVERHEAD=0        # bytes counted per frame beyond those in the file
EXPECT_NO_FILE_EXIT=1
EXPECT_USAGE_EXIT=2
hex_ident() { echo "$1"; }                # 12 upper-case hex digits
name_ident() { echo "Local-${1:6:6}"; }   # new stations: their addresses are locally administered
# -------------------------------------------------------------------------------------------

if ! capture_option_known "$binary" -r /nonexistent/quorvane-probe.pcap; then
    echo "FAIL: quorvane -r /nonexistent/... does not name the file" >&2
    exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-replay.XXXXXX")
netns_at_exit "rm -rf '$work'"
netns_install_traps

# The command-line failures, without a terminal.
err=$(timeout 10 "$binary" -r /nonexistent < /dev/null 2>&1 > /dev/null)
code=$?
[ "$code" = "$EXPECT_NO_FILE_EXIT" ] || e2e_fail "-r /nonexistent exited $code"
grep -qF /nonexistent <<< "$err" || e2e_fail "-r /nonexistent said: $err"
plan_write_pcap "$work/plan.pcap"
timeout 10 "$binary" -r "$work/plan.pcap" -i vb < /dev/null > /dev/null 2>&1
code=$?
[ "$code" = "$EXPECT_USAGE_EXIT" ] || e2e_fail "-r with -i exited $code"

# replay FILE: the whole file on the monitor, by address and by name, then out.
replay() {
    : > "$work/empty.ethers"  # no names from the system's own ethers file
    cat > "$work/replay.sh" <<RUN
#!/bin/sh
exec '$binary' -r '$1' --topspeed --ethers '$work/empty.ethers' --no-vendors
RUN
    chmod +x "$work/replay.sh"
    e2e_start_monitor "$work/replay.sh"
    local total
    total=$(plan_sum frames)
    wait_until 10 equals status_packets "$total"
    sleep 0.5
    [ "$(status_packets)" = "$total" ] || e2e_fail "packets $(status_packets), file has $total"
    [ "$(status_stations)" = "$(plan_sum stations)" ] ||
        e2e_fail "stations $(status_stations), file has $(plan_sum stations)"
    wait_until 5 equals status_broadcasts "$(plan_sum broadcasts)"
    wait_until 5 equals status_kbytes $(((EXPECT_BYTES_AT_CLEAR + $(plan_sum bytes)) / 1000))

    check_grid_both_ways
    e2e_quit_from_monitor
    e2e_cleanup
}

replay "$work/plan.pcap"

# The same plan as tcpdump writes it, captured off the veth pair.
if [ "$(id -u)" -ne 0 ] || ! command -v tcpdump > /dev/null 2>&1; then
    e2e_pass "replay of a written file (captured file part SKIPPED: needs root and tcpdump)"
    exit 0
fi
( NETNS_SKIP_CODE=0 netns_require_root_or_skip ) | grep -q SKIPPED && {
    e2e_pass "replay of a written file (captured file part SKIPPED: no network namespaces)"
    exit 0
}
sender=$(capture_frame_sender "$binary") || exit 1
netns_make_pair
netns_spawn_b tcpdump_pid tcpdump -i vb -s 2048 -Z root -U -w "$work/captured.pcap" \
    > /dev/null 2> "$work/tcpdump.err"
deadline=$((SECONDS + 10))
until grep -q "listening on" "$work/tcpdump.err"; do
    [ $SECONDS -le $deadline ] || e2e_fail "tcpdump did not start: $(cat "$work/tcpdump.err")"
    sleep 0.1
done
netns_a "$sender" --iface va --plan "$(plan_sender_arg)" > /dev/null || e2e_fail "frame_sender failed"
# Written whole: the header and every record with its frame.
size=$((24 + 16 * $(plan_sum frames) + $(EXPECT_FRAME_OVERHEAD=0 plan_sum bytes)))
deadline=$((SECONDS + 10))
until [ "$(stat -c %s "$work/captured.pcap" 2>/dev/null)" = "$size" ]; do
    [ $SECONDS -le $deadline ] || e2e_fail "tcpdump wrote $(stat -c %s "$work/captured.pcap") bytes"
    sleep 0.1
done
kill -INT "$tcpdump_pid"
wait "$tcpdump_pid"
grep -q "^$(plan_sum frames) packets captured" "$work/tcpdump.err" ||
    e2e_fail "tcpdump: $(cat "$work/tcpdump.err")"
replay "$work/captured.pcap"
e2e_pass "replay of a written and a captured file"
