#!/usr/bin/env bash
# An interface that goes away and comes back, as a user sees it: Quorvane watches vb in its own
# namespace; the veth pair is deleted ("link gone" on row 1) and made anew under the same
# names; row 1 clears within a few seconds, and a known burst sent over the new pair is counted
# exactly, in the same monitor run and in the next one. The privileges are given up at the
# start as always (root without capabilities, or -Z nobody): the capture follows the new
# interface without them. Through libpcap with and without promiscuous mode, and counted in the
# kernel where its program loads here.
# Needs root for the namespaces; SKIPPED (exit code 77) otherwise.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_GONE="link gone"  # row 1, ending at column 80
EXPECT_BACK_S=5          # looked for once a second: back within this
EXPECT_KERNEL_LABEL="kern"
EXPECT_NOT_ETHERNET="not an Ethernet interface any more"  # row 1 from column 11
EXPECT_KERNEL_REFUSAL="kernel counting"  # the start of a refusal to load the program
# -------------------------------------------------------------------------------------------

netns_require_root_or_skip
id nobody > /dev/null 2>&1 || netns_skip "no user nobody"
sender=$(capture_frame_sender "$binary") || exit 1
netns_make_pair
total=$(plan_sum frames)

# Files nobody may read, for -Z nobody.
home=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-recovery.XXXXXX")
netns_at_exit "rm -rf '$home'"
chmod 755 "$home"
: > "$home/empty.ethers"
chmod 644 "$home/empty.ethers"

condition() { local row; row=$(e2e_row 1); echo "${row:71:9}"; }
condition_is() { [ "$(condition)" = "$(printf '%9s' "$1")" ]; }

# Promiscuity of vb as the kernel counts it (packet sockets' memberships among it).
promiscuity() { netns_b ip -d link show dev vb | grep -oE 'promiscuity [0-9]+' | cut -d' ' -f2; }

send_burst() {
    netns_a "$sender" --iface va --plan "$(plan_sender_arg)" > /dev/null ||
        e2e_fail "frame_sender failed"
}

# Deleting one end takes the pair; it is made again under the same names, up, IPv6 off.
remake_pair() {
    netns_a ip link del va || e2e_fail "cannot delete va"
    wait_until 5 condition_is "$EXPECT_GONE"
    netns_add_veth
}

# recovery WHAT WELL PROMISCUITY OPTIONS...: one program's run: a burst counted, the pair
# deleted and made anew twice (row 1 says WELL again each time), a burst counted after each in
# the same monitor run, and one in a new run.
recovery() {
    local what=$1 well=$2 promisc=$3
    shift 3
    [ -n "$E2E_DIR" ] || e2e_new_dir
    cat > "$E2E_DIR/live.sh" << RUN
#!/bin/sh
exec ip netns exec '$NETNS_B' '$binary' -i vb --ethers '$home/empty.ethers' --no-vendors $*
RUN
    chmod +x "$E2E_DIR/live.sh"
    e2e_start_monitor "$E2E_DIR/live.sh"
    wait_until 5 condition_is "$well"
    send_burst
    wait_until 10 equals status_packets "$total"

    # An interface of the name that is no Ethernet one (a tun device) is refused, and said so.
    if [ "${CHECK_NOT_ETHERNET:-0}" = 1 ]; then
        netns_a ip link del va || e2e_fail "cannot delete va"
        wait_until 5 condition_is "$EXPECT_GONE"
        netns_b ip tuntap add dev vb mode tun || e2e_fail "cannot make a tun vb"
        e2e_wait_for "$EXPECT_NOT_ETHERNET" "$EXPECT_BACK_S"
        condition_is "$EXPECT_GONE" || e2e_fail "$what: row 1 says '$(condition)' for a tun vb"
        netns_b ip link del vb
        ip link add va netns "$NETNS_A" type veth peer name vb netns "$NETNS_B" ||
            e2e_fail "cannot make the pair again"
    fi

    local round
    for round in 1 2; do
        remake_pair
        wait_until "$EXPECT_BACK_S" condition_is "$well"
        [ -z "$promisc" ] || [ "$(promiscuity)" = "$promisc" ] ||
            e2e_fail "$what: vb's promiscuity is $(promiscuity) after round $round"
        send_burst
        wait_until 10 equals status_packets $(((round + 1) * total))
        sleep 0.5
        equals status_packets $(((round + 1) * total)) ||
            e2e_fail "$what: more than the bursts were counted: $(status_packets)"
    done

    # A new monitor run counts from its entry, on the interface made anew.
    e2e_leave_monitor
    e2e_enter_monitor
    wait_until 5 condition_is "$well"
    equals status_packets 0 || e2e_fail "$what: the new run starts at $(status_packets)"
    send_burst
    wait_until 10 equals status_packets "$total"
    e2e_quit_from_monitor
    e2e_cleanup
    echo "ok: $what"
}

# Started as root, the program keeps no capability; -Z nobody is not even root.
CHECK_NOT_ETHERNET=1 recovery "libpcap, root without capabilities" "" 1 --capture pcap
recovery "libpcap, -Z nobody" "" 1 --capture pcap -Z nobody
recovery "libpcap, not promiscuous (-p)" "" 0 --capture pcap -p

err=$(netns_b timeout 10 "$binary" -i vb --capture kernel < /dev/null 2>&1 > /dev/null)
if grep -qF -- "$EXPECT_KERNEL_REFUSAL" <<< "$err"; then
    e2e_pass "libpcap's capture follows an interface made anew under its name, without privileges (the kernel's counting cannot be loaded here: $err)"
    exit 0
fi
recovery "counted in the kernel, -Z nobody" "$EXPECT_KERNEL_LABEL" "" --capture kernel -Z nobody
e2e_pass "a capture follows an interface made anew under its name, without privileges, through libpcap and in the kernel"
