#!/usr/bin/env bash
# A terminal that stops taking output (a stalled terminal, a slow remote link) costs no frames:
# while tmux reads nothing from Quorvane for seconds, frames keep coming in on vb and are all
# counted, with a capture buffer far too small to hold them meanwhile. Once the terminal reads
# again, the screen catches up: every frame on the status line, and no drops on row 1.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_SPLASH="K e l m a r t h"
EXPECT_MENU="Available Options"
EXPECT_MONITOR="Ethernet Monitoring Started/Cleared on"
EXPECT_LEGEND="F2-Stn ID  F3-Sort Stn"
EXPECT_EXIT_TEXT="Exit from Quorvane"
EXPECT_STATUS_ROW=23
BUFFER_KIB=1024    # holds some 7000 frames of 64 bytes: a tenth of a second of this load
FRAMES=120000      # 64 bytes each, from 60 stations
RATE=40000         # frames a second: three seconds of them
STALL_SECONDS=4    # the terminal reads nothing from the first frame on, longer than the load
# -------------------------------------------------------------------------------------------

if ! capture_option_known "$binary" -i nosuchif0; then
    echo "FAIL: quorvane -i nosuchif0 does not name the interface" >&2
    exit 1
fi
netns_require_root_or_skip
sender=$(capture_frame_sender "$binary") || exit 1
netns_make_pair

: > "$E2E_DIR/empty.ethers"  # no names from the system's own ethers file
cat > "$E2E_DIR/live.sh" <<RUN
#!/bin/sh
exec ip netns exec '$NETNS_B' '$binary' -i vb -B $BUFFER_KIB --ethers '$E2E_DIR/empty.ethers' --no-vendors
RUN
chmod +x "$E2E_DIR/live.sh"
e2e_start_monitor "$E2E_DIR/live.sh"

# The tmux server stopped is a terminal that takes nothing: once the pty's buffer is full,
# every write to the terminal waits.
server=$(e2e_tmux display-message -p '#{pid}')
[ -n "$server" ] || e2e_fail "no tmux server pid"
netns_spawn_a send_pid "$sender" --iface va --count "$FRAMES" --sources 60 --rate "$RATE"
kill -STOP "$server"
# Resumed from a process of its own, so that it runs again even if this script is ended
# meanwhile (its exit trap talks to the server).
(sleep "$STALL_SECONDS"; kill -CONT "$server") &
wait $!
wait "$send_pid" || e2e_fail "frame_sender failed"

wait_until 15 equals status_packets "$FRAMES"
sleep 0.5
[ "$(status_packets)" = "$FRAMES" ] || e2e_fail "packets $(status_packets), sent $FRAMES"
[ "$(status_stations)" = 60 ] || e2e_fail "stations $(status_stations), sent from 60"
row1=$(e2e_screen -S 0 -E 0)
[[ $row1 != *drop* ]] || e2e_fail "drops while the terminal was stalled: $row1"
e2e_quit_from_monitor
e2e_pass "a stalled terminal costs no frames"
