#!/usr/bin/env bash
# -D as a user sees it: only the interfaces -i can watch (Ethernet frames: veth, the loopback),
# numbered from 1, each line as tcpdump -D writes it; never the pseudo-devices (any, nflog,
# nfqueue, dbus, bluetooth, usbmon) nor a tun device. In a namespace of the test's own, with a
# veth pair and a tun device; SKIPPED (exit code 77) without root or tcpdump.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns.sh"
binary=$(readlink -f "$1")

# --- What -D is expected to list -----------------------------------------------------------
EXPECT_LISTED="lo va"          # in the namespace b of the pair, va moved there too
EXPECT_NOT_LISTED="any qvtun0 nflog nfqueue dbus-system dbus-session bluetooth-monitor"
# -------------------------------------------------------------------------------------------

netns_require_root_or_skip
command -v tcpdump > /dev/null 2>&1 || netns_skip "no tcpdump to compare with"
netns_make_pair
netns_a ip link set va netns "$NETNS_B" || e2e_fail "cannot move va"
netns_b ip tuntap add dev qvtun0 mode tun || netns_skip "no tun device can be made here"
netns_b ip link set lo up
netns_b ip link set qvtun0 up
netns_b ip link set va up
for _ in $(seq 50); do
    [ "$(netns_b cat /sys/class/net/va/operstate)" = up ] &&
        [ "$(netns_b cat /sys/class/net/vb/operstate)" = up ] && break
    sleep 0.1
done

ours=$(netns_b "$binary" -D) || e2e_fail "-D: exit code $?"
theirs=$(netns_b tcpdump -D) || e2e_fail "tcpdump -D failed"

# Numbered 1, 2, ... in order.
n=0
while IFS= read -r line; do
    n=$((n + 1))
    [[ "$line" == "$n."* ]] || e2e_fail "-D line $n: '$line'"
done <<< "$ours"
for name in $EXPECT_LISTED vb; do
    mine=$(grep -E "^[0-9]+\.$name( |$)" <<< "$ours") || e2e_fail "-D does not list $name: $ours"
    tcpdump_line=$(grep -E "^[0-9]+\.$name( |$)" <<< "$theirs")
    [ "${mine#*.}" = "${tcpdump_line#*.}" ] ||
        e2e_fail "$name: '${mine#*.}', tcpdump says '${tcpdump_line#*.}'"
done
for name in $EXPECT_NOT_LISTED; do
    grep -qE "^[0-9]+\.$name( |$)" <<< "$ours" && e2e_fail "-D lists $name, which -i cannot watch"
done
# What is left out, -i refuses.
err=$(timeout 10 ip netns exec "$NETNS_B" "$binary" -i qvtun0 < /dev/null 2>&1 > /dev/null)
grep -qF "not an Ethernet interface" <<< "$err" || e2e_fail "-i qvtun0 said: $err"
e2e_pass "-D lists what -i can watch, as tcpdump does"
