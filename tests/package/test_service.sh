#!/usr/bin/env bash
# The probe's unit, contrib/systemd/quorvane@.service: systemd-analyze verifies it and scores
# its exposure (at most 2.0) offline; its lines agree with each other (the file the probe
# writes is the one removed before it starts, in the directory it may write). Then its
# ExecStartPre and ExecStart run by hand as systemd would run them where it is not PID 1: as
# an unprivileged user with CAP_NET_RAW alone (setpriv), the group of the metrics directory
# (mode 1775, as the package makes it), umask 0022, a notify socket and a watchdog, on one
# end of a veth pair of its own. The probe must say READY=1 and STATUS=, ping the watchdog,
# count the frames sent to it in a metrics file the node exporter can read, and end on
# SIGTERM with STOPPING=1 and exit code 0, leaving its last counts.
#
#   test_service.sh QUORVANE_BINARY
# Ends SKIPPED (exit code 77), once the rest has run, while the program has no --headless, or
# where the probe cannot run (not root, no network namespaces, no systemd-analyze).
source "$(dirname "$0")/../e2e/netns.sh"
source "$(dirname "$0")/../e2e/capture_lib.sh"
set -u
binary=$(readlink -f "${1:?usage: test_service.sh QUORVANE_BINARY}")
unit=$(readlink -f "$(dirname "$0")/../../contrib/systemd/quorvane@.service")
options=$(readlink -f "$(dirname "$0")/../../contrib/default/quorvane")
export LC_ALL=C

# --- What the unit and the probe are expected to do ------------------------------------------
EXPECT_MAX_EXPOSURE=2.0
EXPECT_READY_S=10      # from the start to READY=1
EXPECT_WRITE_S=12      # from READY=1 to the counts of the frames sent in the metrics file
EXPECT_STOP_S=10       # from SIGTERM to the exit
WATCHDOG_USEC=2000000  # the probe pings at least every 2 s
# -------------------------------------------------------------------------------------------

fail() {
    echo "FAIL: $*" >&2
    [ -n "${probe_log:-}" ] && [ -s "$probe_log" ] && { echo "--- probe ---" >&2; tail -n 20 "$probe_log" >&2; }
    exit 1
}
skipped=()
exposure=unmeasured

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-service.XXXXXX")
chmod 755 "$tmp"
netns_at_exit "rm -rf '$tmp'"
netns_install_traps

# key KEY: the values of KEY= in the unit, one a line.
key() { sed -n "s/^$1=//p" "$unit"; }

# --- The unit's lines agree ----------------------------------------------------------------
exec_start=$(key ExecStart)
metrics=$(sed -n 's/.*--metrics-file \([^ ]*\).*/\1/p' <<<"$exec_start")
[ -n "$metrics" ] || fail "ExecStart has no --metrics-file: $exec_start"
[[ $exec_start == *"--headless -i %i "* ]] || fail "ExecStart is not a headless probe on %i: $exec_start"
[[ $(key ExecStartPre) == *"rm -f $metrics" ]] ||
    fail "ExecStartPre does not remove $metrics: $(key ExecStartPre)"
key ReadWritePaths | grep -qxE -- "-?$(dirname "$metrics")" ||
    fail "$(dirname "$metrics") is not among ReadWritePaths: $(key ReadWritePaths)"
[ "$(key EnvironmentFile)" = -/etc/default/quorvane ] || fail "EnvironmentFile=$(key EnvironmentFile)"

# --- systemd-analyze ---------------------------------------------------------------------
if command -v systemd-analyze >/dev/null 2>&1; then
    exposure=$(systemd-analyze security --offline=yes "$unit" 2>&1 |
        sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    [ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
    awk -v e="$exposure" -v m="$EXPECT_MAX_EXPOSURE" 'BEGIN { exit !(e <= m) }' ||
        fail "exposure $exposure, more than $EXPECT_MAX_EXPOSURE: $(systemd-analyze security \
            --offline=yes "$unit" 2>&1 | grep '✗')"
    echo "exposure level: $exposure"
    # Verified with the program to test in its place, the manual page left out (the package
    # test verifies the installed unit whole).
    mkdir "$tmp/units"
    sed "s|/usr/bin/quorvane|$binary|g" "$unit" >"$tmp/units/quorvane@.service"
    (cd "$tmp" && systemd-analyze verify --man=no "$tmp/units/quorvane@.service") \
        >"$tmp/verify.out" 2>&1 || fail "systemd-analyze verify: $(cat "$tmp/verify.out")"
    [ -s "$tmp/verify.out" ] && fail "systemd-analyze verify: $(cat "$tmp/verify.out")"
else
    skipped+=("no systemd-analyze (package systemd): the unit is not verified nor scored")
fi

# --- The probe, run by hand ----------------------------------------------------------------
finish() {
    if [ ${#skipped[@]} -gt 0 ]; then
        printf 'SKIPPED: %s\n' "${skipped[@]}"
        echo "(the other checks passed)"
        exit 77
    fi
    echo "PASS: the unit verified, exposure $exposure, and the probe run by hand"
    exit 0
}
if ! "$binary" --help 2>/dev/null | grep -q -- --headless; then
    skipped+=("no --headless yet: the probe is not run")
    finish
fi
NETNS_SKIP_CODE=77
[ "$(id -u)" -eq 0 ] || { skipped+=("the probe needs root to be run by hand"); finish; }
command -v setpriv >/dev/null 2>&1 || { skipped+=("no setpriv (util-linux)"); finish; }
command -v perl >/dev/null 2>&1 || { skipped+=("no perl for the notify socket"); finish; }
netns_require_root_or_skip
sender=$(capture_frame_sender "$binary") || exit 1
netns_make_pair
iface=$NETNS_IF_B

# A dynamic user's id, one no account has; the metrics directory as the package leaves it.
id=61184
while getent passwd "$id" >/dev/null || getent group "$id" >/dev/null; do id=$((id + 1)); done
textfiles=$tmp/textfiles
mkdir "$textfiles"
chown "root:$id" "$textfiles"
chmod 1775 "$textfiles"
metrics_here=${metrics//%i/$iface}
metrics_here=$textfiles/${metrics_here##*/}
# A file of the last run, not this user's to replace: ExecStartPre removes it.
echo "quorvane_packets_total{source=\"$iface\"} 999999" >"$metrics_here"

# substitute LINE: the unit's specifiers and paths as they are here.
substitute() {
    local line=$1
    line=${line//%i/$iface}
    line=${line//\/usr\/bin\/quorvane/$binary}
    line=${line//$(dirname "$metrics")/$textfiles}
    printf '%s' "$line"
}
# The options of the packaged /etc/default/quorvane, split at blanks as systemd splits them.
opts=$(env -i sh -c ". '$options' && printf '%s' \"\$QUORVANE_OPTS\"")
start_pre=$(substitute "$(key ExecStartPre)")
start_pre=${start_pre#+}
start=$(substitute "$exec_start")
start=${start//\$QUORVANE_OPTS/$opts}

sh -c "$start_pre" || fail "ExecStartPre failed: $start_pre"
[ -e "$metrics_here" ] && fail "ExecStartPre left $metrics_here"

# The notify socket: each datagram one line, as it came.
notify_socket=$tmp/notify
notify_log=$tmp/notify.log
: >"$notify_log"
perl -MIO::Socket::UNIX -e '
    my ($path, $log) = @ARGV;
    my $s = IO::Socket::UNIX->new(Type => SOCK_DGRAM, Local => $path) or die "socket: $!";
    chmod 0777, $path;
    open(my $out, ">>", $log) or die "$log: $!";
    $out->autoflush(1);
    while (defined($s->recv(my $m, 4096))) { $m =~ s/\n/ /g; print $out "$m\n"; }
' "$notify_socket" "$notify_log" &
listener=$!
netns_at_exit "kill $listener 2>/dev/null"
for _ in $(seq 50); do [ -S "$notify_socket" ] && break; sleep 0.1; done
[ -S "$notify_socket" ] || fail "the notify socket was not made"

probe_log=$tmp/probe.log
probe_out=$tmp/probe.out
read -ra start_words <<<"$start"
# As systemd starts it: no terminal, a clean environment, the user, group and capability of
# the unit, no new privileges; WATCHDOG_PID is the probe's own (sh execs into it).
setsid env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin NOTIFY_SOCKET="$notify_socket" \
    WATCHDOG_USEC=$WATCHDOG_USEC sh -c 'umask 0022; export WATCHDOG_PID=$$; exec "$@"' probe \
    ip netns exec "$NETNS_B" setpriv --reuid="$id" --regid="$id" --clear-groups \
    --inh-caps=-all,+net_raw --ambient-caps=-all,+net_raw --bounding-set=-all,+net_raw \
    --no-new-privs "${start_words[@]}" </dev/null >"$probe_out" 2>"$probe_log" &
probe=$!
netns_at_exit "kill -9 $probe 2>/dev/null"

# notified WORD SECONDS: waits until the probe has sent WORD (as in READY=1).
notified() {
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -le $deadline ]; do
        grep -qE "(^| )$1( |$)" "$notify_log" && return 0
        kill -0 "$probe" 2>/dev/null || fail "the probe ended before $1"
        sleep 0.1
    done
    fail "no $1 within $2 s; it sent: $(tr '\n' '|' <"$notify_log")"
}
notified READY=1 "$EXPECT_READY_S"
grep -q "STATUS=." "$notify_log" || fail "READY=1 came without a STATUS=: $(tr '\n' '|' <"$notify_log")"

netns_a "$sender" --iface "$NETNS_IF_A" --plan "$(plan_sender_arg)" >/dev/null || fail "frame_sender failed"
frames=$(plan_sum frames)
deadline=$((SECONDS + EXPECT_WRITE_S))
counted=
while [ $SECONDS -le $deadline ]; do
    counted=$(sed -n "s/^quorvane_packets_total{source=\"$iface\"} //p" "$metrics_here" 2>/dev/null)
    [ "$counted" = "$frames" ] && break
    sleep 0.2
done
[ "$counted" = "$frames" ] || fail "the metrics file counts '$counted' frames, $frames were sent"
[ "$(stat -c '%u %a' "$metrics_here")" = "$id 644" ] ||
    fail "the metrics file is $(stat -c '%u %a' "$metrics_here"): not the probe's, readable by all"

# At least one ping every WATCHDOG_USEC: two more in three times that.
pings=$(grep -c '^WATCHDOG=1' "$notify_log")
sleep $((3 * WATCHDOG_USEC / 1000000))
[ "$(grep -c '^WATCHDOG=1' "$notify_log")" -ge $((pings + 2)) ] ||
    fail "the watchdog was pinged $(($(grep -c '^WATCHDOG=1' "$notify_log") - pings)) times in $((3 * WATCHDOG_USEC / 1000000)) s"

kill -TERM "$probe"
code=
for _ in $(seq $((EXPECT_STOP_S * 10))); do
    if ! kill -0 "$probe" 2>/dev/null; then
        wait "$probe"
        code=$?
        break
    fi
    sleep 0.1
done
[ -n "$code" ] || fail "the probe did not end within $EXPECT_STOP_S s of SIGTERM"
[ "$code" = 0 ] || fail "the probe ended with exit code $code on SIGTERM"
grep -q "STOPPING=1" "$notify_log" || fail "no STOPPING=1 before the end"
grep -qxF "quorvane_packets_total{source=\"$iface\"} $frames" "$metrics_here" ||
    fail "the last write does not hold the $frames frames"
[ "$(ls -A "$textfiles")" = "${metrics_here##*/}" ] || fail "left in the directory: $(ls -A "$textfiles")"
LC_ALL=C grep -q $'\x1b' "$probe_out" "$probe_log" && fail "the probe wrote escape sequences"

finish
