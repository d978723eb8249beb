# A private test network for the capture tests and benchmarks: two network namespaces joined
# by one veth pair, with nothing else on it. Sourced:
#
#   source "$(dirname "$0")/netns.sh"
#   netns_require_root_or_skip         # "SKIPPED: why" and exit 77 where it cannot run
#   netns_make_pair                    # $NETNS_A with va, $NETNS_B with vb; removed at exit
#   netns_a frame_sender --iface va --plan ...
#   netns_b tcpdump -e -nn -i vb
#
# IPv6 is off in both namespaces and on both links and neither end has an address, so the
# kernel itself sends nothing on the pair: every frame seen on vb is one the test sent. Frames
# go only from one end of the pair to the other.

NETNS_A=
NETNS_B=
NETNS_IF_A=va
NETNS_IF_B=vb
NETNS_SKIP_CODE=${NETNS_SKIP_CODE:-77}

netns_skip() {
    echo "SKIPPED: $*"
    exit "$NETNS_SKIP_CODE"
}

netns_require_root_or_skip() {
    [ "$(id -u)" -eq 0 ] || netns_skip "needs root for network namespaces"
    command -v ip >/dev/null 2>&1 || netns_skip "no ip command (iproute2)"
    command -v unshare >/dev/null 2>&1 || netns_skip "no unshare command (util-linux)"
    netns_available || netns_skip "cannot make a network namespace with a veth pair here"
}

# netns_available: whether this process can make a namespace with a veth pair, tried in a
# throw-away namespace that goes away with the probe.
netns_available() {
    [ "$(id -u)" -eq 0 ] &&
        unshare --net ip link add qvprobe0 type veth peer name qvprobe1 >/dev/null 2>&1
}

# netns_a CMD...: runs CMD in namespace a (with va); netns_b likewise with vb.
netns_a() { ip netns exec "$NETNS_A" "$@"; }
netns_b() { ip netns exec "$NETNS_B" "$@"; }

# netns_spawn_a VAR CMD...: starts CMD in the background in namespace a and sets VAR to its
# own process id (`netns_a CMD &` would give that of a subshell); netns_spawn_b likewise.
netns_spawn_a() {
    local var=$1
    shift
    ip netns exec "$NETNS_A" "$@" &
    printf -v "$var" '%s' $!
}
netns_spawn_b() {
    local var=$1
    shift
    ip netns exec "$NETNS_B" "$@" &
    printf -v "$var" '%s' $!
}

# Ends whatever still runs in the namespaces (only what this script started there), then
# deletes them, which takes the veth pair with them.
netns_cleanup() {
    local ns pid
    for ns in $NETNS_A $NETNS_B; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
    done
    for ns in $NETNS_A $NETNS_B; do
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break
            sleep 0.1
        done
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
        ip netns del "$ns" 2>/dev/null
    done
    NETNS_A='' NETNS_B=''
}

# netns_at_exit CMD: one more shell command for the exit trap (which this file owns).
NETNS_AT_EXIT=()
netns_at_exit() { NETNS_AT_EXIT+=("$1"); }

# The tmux helpers of lib.sh clean up on EXIT too; one trap runs both, the terminal first so
# that the program has let go of vb before its namespace goes.
_netns_on_exit() {
    declare -F e2e_cleanup >/dev/null && e2e_cleanup
    netns_cleanup
    local cmd
    for cmd in "${NETNS_AT_EXIT[@]}"; do eval "$cmd"; done
}

# netns_install_traps: the exit trap, also on INT and TERM; netns_make_pair sets it, a script
# that wants its netns_at_exit commands run without a pair calls it itself.
netns_install_traps() {
    trap _netns_on_exit EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

netns_make_pair() {
    local base="qv$$$(printf '%04x' $((RANDOM % 65536)))"
    NETNS_A="${base}a"
    NETNS_B="${base}b"
    netns_install_traps
    ip netns add "$NETNS_A" || { echo "FAIL: ip netns add $NETNS_A" >&2; exit 1; }
    ip netns add "$NETNS_B" || { echo "FAIL: ip netns add $NETNS_B" >&2; exit 1; }
    local ns ipv6=0
    [ -d /proc/sys/net/ipv6 ] && ipv6=1
    for ns in "$NETNS_A" "$NETNS_B"; do
        [ "$ipv6" = 1 ] || break
        ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 \
            net.ipv6.conf.default.disable_ipv6=1 >/dev/null ||
            { echo "FAIL: cannot turn IPv6 off in $ns" >&2; exit 1; }
    done
    netns_add_veth
}

# netns_add_veth: the veth pair between the two namespaces, IPv6 off on both ends, up, once
# the carrier is; netns_make_pair makes the first, a test that deleted it makes it again.
netns_add_veth() {
    local ipv6=0
    [ -d /proc/sys/net/ipv6 ] && ipv6=1
    ip link add "$NETNS_IF_A" netns "$NETNS_A" type veth peer name "$NETNS_IF_B" netns "$NETNS_B" ||
        { echo "FAIL: cannot make the veth pair" >&2; exit 1; }
    if [ "$ipv6" = 1 ]; then
        netns_a sysctl -qw "net.ipv6.conf.$NETNS_IF_A.disable_ipv6=1" >/dev/null
        netns_b sysctl -qw "net.ipv6.conf.$NETNS_IF_B.disable_ipv6=1" >/dev/null
    fi
    netns_a ip link set "$NETNS_IF_A" up || { echo "FAIL: $NETNS_IF_A up" >&2; exit 1; }
    netns_b ip link set "$NETNS_IF_B" up || { echo "FAIL: $NETNS_IF_B up" >&2; exit 1; }
    # Carrier comes up with both ends; frames sent before that are lost.
    local i
    for i in $(seq 50); do
        [ "$(netns_b cat /sys/class/net/$NETNS_IF_B/operstate 2>/dev/null)" = up ] &&
            [ "$(netns_a cat /sys/class/net/$NETNS_IF_A/operstate 2>/dev/null)" = up ] && return 0
        sleep 0.1
    done
    echo "FAIL: the veth pair did not come up" >&2
    exit 1
}

# netns_rx_frames: frames vb has received so far (the interface's own counter).
netns_rx_frames() { netns_b cat "/sys/class/net/$NETNS_IF_B/statistics/rx_packets"; }
