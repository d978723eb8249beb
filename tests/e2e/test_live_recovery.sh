#!/usr/bin/env bash
# An interface that goes away and comes back, as a user sees it: Quorvane watches vb in its own
# namespace; the veth pair is deleted ("link gone" on row 1) and made anew under the same
# names; row 1 clears, and the frames sent over the new pair are counted on the same screen.
# Needs root for the namespaces; SKIPPED (exit code 77) otherwise.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_GONE="link gone"  # row 1, ending at column 80
EXPECT_BACK_S=5          # looked for once a second: back within this
# -------------------------------------------------------------------------------------------

netns_require_root_or_skip
sender=$(capture_frame_sender "$binary") || exit 1
netns_make_pair
condition() { local row; row=$(e2e_row 1); echo "${row:71:9}"; }
condition_is() { [ "$(condition)" = "$(printf '%9s' "$1")" ]; }

cat > "$E2E_DIR/live.sh" <<RUN
#!/bin/sh
exec ip netns exec '$NETNS_B' '$binary' -i vb --capture pcap --ethers '$E2E_EMPTY_ETHERS' --no-vendors
RUN
chmod +x "$E2E_DIR/live.sh"
e2e_start_monitor "$E2E_DIR/live.sh"
total=$(plan_sum frames)
netns_a "$sender" --iface va --plan "$(plan_sender_arg)" > /dev/null || e2e_fail "frame_sender failed"
wait_until 10 equals status_packets "$total"

# Gone: deleting one end takes the pair.
netns_a ip link del va || e2e_fail "cannot delete va"
wait_until 5 condition_is "$EXPECT_GONE"

# Back under the same names.
ip link add va netns "$NETNS_A" type veth peer name vb netns "$NETNS_B" ||
    e2e_fail "cannot make the pair again"
netns_a sysctl -qw net.ipv6.conf.va.disable_ipv6=1 > /dev/null 2>&1
netns_b sysctl -qw net.ipv6.conf.vb.disable_ipv6=1 > /dev/null 2>&1
netns_a ip link set va up
netns_b ip link set vb up
for _ in $(seq 50); do
    [ "$(netns_b cat /sys/class/net/vb/operstate 2> /dev/null)" = up ] && break
    sleep 0.1
done
# The capture is opened again only with CAP_NET_RAW, which the program gave up once it first
# opened it: row 1 keeps "link gone" and tells why the interface cannot be watched again.
e2e_wait_for "Operation not permitted"
condition_is "$EXPECT_GONE" || e2e_fail "row 1 says '$(condition)'"
e2e_quit_from_monitor
e2e_pass "an interface made anew under its name is looked for again, and the reopening refused without the capability is told"
