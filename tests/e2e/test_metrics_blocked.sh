#!/usr/bin/env bash
# A metrics file that could block a write: a FIFO at its path is refused at the start (the
# writer's blocking is tested through its seam in the unit tests). With a plain file, SIGTERM
# and SIGHUP make one more write before the end.
#
#   test_metrics_blocked.sh QUORVANE_BINARY

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/capture_lib.sh"
source "$(dirname "$0")/metrics_lib.sh"
binary=$(readlink -f "${1:?usage: test_metrics_blocked.sh QUORVANE_BINARY}")
export LC_ALL=C.UTF-8

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_HEADING="Ethernet Monitoring Started/Cleared on"  # row 1 from column 11
EXPECT_CHART_LEGEND="F8-Sec/Min"
EXPECT_GRID_LEGEND="F2-Stn ID  F3-Sort Stn"
EXPECT_KEY_MS=1000       # a key's answer on the screen, a write blocked or not
EXPECT_BLOCKED_S=15      # from the start until a write fills the 4 KiB pipe
EXPECT_NOTICE_S=3        # from the reader's going to row 1's notice
EXPECT_NEXT_WRITE_S=7    # a write is due every 5 s
EXPECT_STUCK_END_S=8     # SIGTERM with a write stuck: the last write waits at most 5 s
EXPECT_EPIPE_TEXT="metrics: Device write fault"
EXPECT_NO_READER_TEXT="metrics: Drive not ready"
# -------------------------------------------------------------------------------------------


work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-blocked.XXXXXX")
fifo=$work/quorvane.prom
METRICS_FILE=$work/plain/quorvane.prom
METRICS_WORK=$work
reader=
cleanup() {
    [ -n "$reader" ] && kill "$reader" 2> /dev/null
    e2e_cleanup
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# within_ms MS CONDITION...: the condition holds within MS milliseconds.
within_ms() {
    local limit=$1 start
    shift
    start=$(now_ms)
    while [ $(($(now_ms) - start)) -le "$limit" ]; do
        "$@" 2> /dev/null && return 0
        sleep 0.02
    done
    e2e_fail "not within ${limit} ms: $*"
}
shows() { e2e_screen | grep -qF -- "$1"; }
notice() {
    local row
    row=$(e2e_row 1)
    echo "${row:10:${#EXPECT_HEADING}}"
}
notice_is() { [[ "$(notice)" == "$1"* ]]; }
test_gt() { [ "$("$1")" -gt "$2" ]; }
counting() {  # the packet count moves on within 3 s
    local before
    before=$(status_packets)
    wait_until 3 test_gt status_packets "$before"
}

# start_reader: a reader of the FIFO that never reads, its pipe 4 KiB.
start_reader() {
    rm -f "$work/reader.up"
    perl -e '
        use Fcntl;
        sysopen(my $f, $ARGV[0], O_RDONLY | O_NONBLOCK) or die "open: $!";
        fcntl($f, 1031, 4096) or die "F_SETPIPE_SZ: $!";  # 1031: F_SETPIPE_SZ
        open(my $up, ">", $ARGV[1]) and close($up);
        sleep 3600;
    ' "$fifo" "$work/reader.up" &
    reader=$!
    wait_until 5 test -e "$work/reader.up"
}
stop_reader() {
    kill "$reader"
    wait "$reader" 2> /dev/null
    reader=
}
# blocked: a thread of the program waits in a write to the pipe.
blocked() { grep -q pipe_write /proc/"$(e2e_pid)"/task/*/wchan; }

# --- A FIFO at the metrics path --------------------------------------------------------------
# Only a regular file (or none) may stand there, so a FIFO whose reader takes nothing can never
# hold a write up: the start refuses it, saying what it is.
mkfifo "$fifo"
e2e_refused_early 1 "quorvane: $fifo: a FIFO, not a regular file" "$binary" --metrics-file "$fifo"
rm -f "$fifo"

# --- A plain file: the ending signals write it once more -----------------------------------
mkdir "$work/plain"
for sig in TERM HUP; do
    rm -f "$METRICS_FILE"
    METRICS_STAMP=
    cat > "$work/run.sh" << RUN
#!/bin/sh
exec '$binary' --metrics-file '$METRICS_FILE' 2> '$work/stderr'
RUN
    chmod +x "$work/run.sh"
    e2e_start_monitor "$work/run.sh"
    metrics_next_write "$EXPECT_NEXT_WRITE_S" "$work/before"
    # The next write is five seconds away: one that comes before the end is the signal's.
    kill -s "$sig" "$(e2e_pid)"
    wait_until 5 test -s "$E2E_STATUS"
    code=$(cat "$E2E_STATUS")
    [ "$code" -gt 128 ] || e2e_fail "SIG$sig: exit status $code"
    [ "$(metrics_stamp)" != "$METRICS_STAMP" ] || e2e_fail "SIG$sig: no write before the end"
    metrics_check_format "$METRICS_FILE"
    metrics_not_lower "$work/before" "$METRICS_FILE"
    [ "$(ls -A "$work/plain")" = quorvane.prom ] || e2e_fail "left: $(ls -A "$work/plain")"
    e2e_cleanup
done

e2e_pass "a FIFO at the metrics path is refused at the start; the ending signals write last"
