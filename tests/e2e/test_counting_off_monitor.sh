#!/usr/bin/env bash
# A live capture counted whatever screen is shown: 20 000 frames at 10 000/s while the main
# menu is up, then 50 000 while the names screen is, some of them from stations new there.
# The metrics file counts every frame sent, with no drop; the names screen lists the stations
# as they come; the monitor, opened afterwards, shows every station sent from, with counts of
# 0 and no peak until new frames arrive, and then no peak above the rate they are sent at.
#
#   test_counting_off_monitor.sh QUORVANE_BINARY
# Needs root and network namespaces; SKIPPED (exit code 77) otherwise.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/capture_lib.sh"
source "$(dirname "$0")/metrics_lib.sh"
binary=$(readlink -f "${1:?usage: test_counting_off_monitor.sh QUORVANE_BINARY}")
export LC_ALL=C.UTF-8

# --- What the screens and the file are expected to show ------------------------------------
EXPECT_NAMES_SCREEN="Name Assignments"
EXPECT_AT_MENU=20000          # frames sent while the menu is shown
EXPECT_AT_NAMES=50000         # ... and while the names screen is
EXPECT_RATE=10000             # frames a second, both times
EXPECT_MENU_STATIONS=40       # stations sent from at the menu: 02:00:00:00:00:01 up
EXPECT_STATIONS=60            # ... and in all, the last 20 new on the names screen
EXPECT_LATER=2000             # frames sent once the monitor is open
EXPECT_LATER_RATE=1000
EXPECT_PEAK_SLACK=200         # a timer second may take a few frames of the next
EXPECT_COUNTED_S=8            # from the last frame sent to the file that counts it
# -------------------------------------------------------------------------------------------

netns_require_root_or_skip
sender=$(capture_frame_sender "$binary") || exit 1
netns_make_pair
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-off-monitor.XXXXXX")
netns_at_exit "rm -rf '$work'"
METRICS_FILE=$work/quorvane.prom
METRICS_WORK=$work

packets() { metrics_value "$METRICS_FILE" 'quorvane_packets_total{source="vb"}'; }
drops() { metrics_value "$METRICS_FILE" 'quorvane_capture_drops_total{source="vb"}'; }
file_counts() { [ "$(packets)" = "$1" ]; }
send() {  # send COUNT RATE SOURCES
    netns_a "$sender" --iface "$NETNS_IF_A" --count "$1" --rate "$2" --sources "$3" > /dev/null ||
        e2e_fail "frame_sender failed"
}

cat > "$work/run.sh" << RUN
#!/bin/sh
exec ip netns exec '$NETNS_B' '$binary' -i vb --capture pcap --ethers '$E2E_EMPTY_ETHERS' --no-vendors --metrics-file '$METRICS_FILE'
RUN
chmod +x "$work/run.sh"
e2e_start "$work/run.sh"
e2e_to_menu Enter

send "$EXPECT_AT_MENU" "$EXPECT_RATE" "$EXPECT_MENU_STATIONS"
wait_until "$EXPECT_COUNTED_S" file_counts "$EXPECT_AT_MENU"
[ "$(drops)" = 0 ] || e2e_fail "drops at the menu: $(drops)"

e2e_keys a
e2e_wait_for "$EXPECT_NAMES_SCREEN"
e2e_wait_for "020000000001"  # the stations are listed
send "$EXPECT_AT_NAMES" "$EXPECT_RATE" "$EXPECT_STATIONS"
wait_until "$EXPECT_COUNTED_S" file_counts $((EXPECT_AT_MENU + EXPECT_AT_NAMES))
[ "$(drops)" = 0 ] || e2e_fail "drops on the names screen: $(drops)"
metrics_check_format "$METRICS_FILE"
[ "$(metrics_value "$METRICS_FILE" 'quorvane_stations{source="vb"}')" = "$EXPECT_STATIONS" ] ||
    e2e_fail "stations in the table: $(metrics_value "$METRICS_FILE" 'quorvane_stations{source="vb"}')"

# The monitor starts from nothing that came before it: every station, no counts, no peak.
e2e_keys Escape
e2e_wait_for "$EXPECT_MENU"
e2e_enter_monitor
wait_until 3 equals status_stations "$EXPECT_STATIONS"
sleep 2
[ "$(status_packets)" = 0 ] || e2e_fail "packets before any new frame: $(status_packets)"
[ "$(e2e_status_field Peak)" = 0 ] || e2e_fail "a peak before any new frame: $(e2e_status_field Peak)"

send "$EXPECT_LATER" "$EXPECT_LATER_RATE" "$EXPECT_STATIONS"
wait_until 5 equals status_packets "$EXPECT_LATER"
peak=$(e2e_status_field Peak)
echo "peak at $EXPECT_LATER_RATE frames/s: $peak"
[ "$peak" -le $((EXPECT_LATER_RATE + EXPECT_PEAK_SLACK)) ] || e2e_fail "a peak of $peak"
total=$((EXPECT_AT_MENU + EXPECT_AT_NAMES + EXPECT_LATER))
wait_until "$EXPECT_COUNTED_S" file_counts "$total"
[ "$(drops)" = 0 ] || e2e_fail "drops: $(drops)"

e2e_quit_from_monitor
metrics_expect "$METRICS_FILE" "quorvane_packets_total{source=\"vb\"} $total"
e2e_pass "$total frames counted at the menu, on the names screen and in the monitor; the monitor's run starts at 0"
