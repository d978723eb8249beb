#!/usr/bin/env bash
# A monitor run as a user sees it: live stations, the elapsed clock, the chart per second and
# per minute, the clear, back to the menu and in again (the stations stay, the totals start
# again), and out with exit code 0.
source "$(dirname "$0")/lib.sh"
binary=$1
export LC_ALL=C.UTF-8  # substrings of the screen count characters, not bytes

elapsed_seconds() {
    local t
    t=$(e2e_status_field Elasped)
    echo $((10#${t:0:2} * 3600 + 10#${t:3:2} * 60 + 10#${t:6:2}))
}
elapsed_at_least() { [ "$(elapsed_seconds)" -ge "$1" ]; }
elapsed_below() { [ "$(elapsed_seconds)" -lt "$1" ]; }
packets_above() { [ "$(e2e_status_field Pkts)" -gt "$1" ]; }
row_has() { e2e_row "$1" | grep -qF -- "$2"; }

e2e_start_monitor "$binary"
e2e_wait_for "F2-Stn ID  F3-Sort Stn  F4-Sort Cnt  F5-Cnt/Kb/%  F6-Pkt/Sky  F7-Clr"
row_has 22 "┌Stns┐┌──Packets───Kbytes┐┌Bdcast┐┌──PPS──Peak┐┌──CRC─Align─Frgmt┐┌MU┐┌─Elasped┐" ||
    e2e_fail "no status boxes"

# Live stations with their packet counts, and the clock running.
e2e_wait_for "804A000000"
wait_until 10 packets_above 0
wait_until 10 elapsed_at_least 3
stations=$(e2e_status_field Stns)
[ "$stations" -ge 1 ] || e2e_fail "no station count"
before=$(e2e_status_field Pkts)
wait_until 10 packets_above "$before"

# The chart: a column within a few seconds, per minute with F8 and back.
e2e_keys F6
e2e_wait_for "Packets per Second"
e2e_wait_for "F6-Pkt/Sky  F7-Clr  F8-Sec/Min"
row_has 3 "  10000├" || e2e_fail "no per-second labels"
e2e_wait_for "▀" 15
e2e_keys F8
e2e_wait_for "Packets per Minute"
row_has 3 "1000000├" || e2e_fail "no per-minute labels"
e2e_keys F8
e2e_wait_for "Packets per Second"

# The clear starts the totals and the clock again and keeps the chart.
wait_until 10 elapsed_at_least 5
e2e_keys F7
wait_until 5 elapsed_below 3
row_has 16 "Packets per Second" || e2e_fail "the clear left the chart"

# Back to the grid.
e2e_keys F6
e2e_wait_for "F2-Stn ID  F3-Sort Stn"
e2e_wait_gone "Packets per Second"
e2e_wait_for "804A000000"
stations=$(e2e_status_field Stns)

# Esc: the menu; in again: the stations stay and the clock starts from 0.
e2e_leave_monitor
e2e_enter_monitor
[ "$(e2e_status_field Stns)" -ge "$stations" ] || e2e_fail "stations lost between runs"
wait_until 5 elapsed_below 3
e2e_quit_from_monitor
e2e_pass "monitor run"
