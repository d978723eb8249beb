#!/usr/bin/env bash
# Live capture as a user sees it: Quorvane watches vb in its own namespace while a plan of
# frames comes in over the veth pair from the other one; the grid shows every station with
# exactly its frames (by address and by name), the status line the totals and broadcasts, and
# nothing else ever arrives. Without privilege, or on an interface that is not there, it ends
# at once with exit code 1 and says why.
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
EXPECT_FRAME_OVERHEAD=0        # bytes counted per frame beyond those captured
EXPECT_NO_PRIVILEGE_EXIT=1
EXPECT_NO_PRIVILEGE_TEXT="setcap"  # stderr tells how to give the binary CAP_NET_RAW
EXPECT_BAD_IFACE_EXIT=1
hex_ident() { echo "$1"; }                # 12 upper-case hex digits
name_ident() { echo "Local-${1:6:6}"; }   # new stations: their addresses are locally administered
# -------------------------------------------------------------------------------------------

if ! capture_option_known "$binary" -i nosuchif0; then
    echo "FAIL: quorvane -i nosuchif0 does not name the interface" >&2
    exit 1
fi
netns_require_root_or_skip
sender=$(capture_frame_sender "$binary") || exit 1

# An interface that is not there: exit 1, and the message names it.
err=$(timeout 10 "$binary" -i nosuchif0 < /dev/null 2>&1 > /dev/null)
code=$?
[ "$code" = "$EXPECT_BAD_IFACE_EXIT" ] || e2e_fail "-i nosuchif0 exited $code"
grep -qF nosuchif0 <<< "$err" || e2e_fail "-i nosuchif0 said: $err"

netns_make_pair

# No privilege: a copy without file capabilities, run as nobody with no capabilities at all.
nobody_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-nobody.XXXXXX")
netns_at_exit "rm -rf '$nobody_dir'"
chmod 755 "$nobody_dir"
cp "$binary" "$nobody_dir/quorvane"
chmod 755 "$nobody_dir/quorvane"
err=$(cd / && timeout 10 ip netns exec "$NETNS_B" setpriv --reuid=65534 --regid=65534 \
    --clear-groups --inh-caps=-all "$nobody_dir/quorvane" -i vb < /dev/null 2>&1 > /dev/null)
code=$?
[ "$code" = "$EXPECT_NO_PRIVILEGE_EXIT" ] || e2e_fail "unprivileged -i vb exited $code: $err"
grep -qF -- "$EXPECT_NO_PRIVILEGE_TEXT" <<< "$err" || e2e_fail "unprivileged -i vb said: $err"

# The program in namespace b, on vb, in the usual 80 x 25 pane.
: > "$E2E_DIR/empty.ethers"  # no names from the system's own ethers file
cat > "$E2E_DIR/live.sh" <<RUN
#!/bin/sh
exec ip netns exec '$NETNS_B' '$binary' -i vb --ethers '$E2E_DIR/empty.ethers' --no-vendors
RUN
chmod +x "$E2E_DIR/live.sh"
e2e_start_monitor "$E2E_DIR/live.sh"

# A quiet link stays quiet: nothing is counted before the test sends.
sleep 1
[ "$(status_packets)" = 0 ] || e2e_fail "frames counted before any was sent"
[ "$(status_stations)" = 0 ] || e2e_fail "stations before any frame was sent"

netns_a "$sender" --iface va --plan "$(plan_sender_arg)" > /dev/null ||
    e2e_fail "frame_sender failed"
total=$(plan_sum frames)
wait_until 10 equals status_packets "$total"
# Every frame is in; none comes after.
sleep 0.5
[ "$(status_packets)" = "$total" ] || e2e_fail "packets $(status_packets), sent $total"
[ "$(status_stations)" = "$(plan_sum stations)" ] ||
    e2e_fail "stations $(status_stations), sent from $(plan_sum stations)"
wait_until 5 equals status_broadcasts "$(plan_sum broadcasts)"
kbytes=$(((EXPECT_BYTES_AT_CLEAR + $(plan_sum bytes)) / 1000))
wait_until 5 equals status_kbytes "$kbytes"

# The grid starts with whichever identifiers IdMode gives; F2 shows the other kind.
check_grid_both_ways
e2e_quit_from_monitor
e2e_pass "live capture on a veth pair"
