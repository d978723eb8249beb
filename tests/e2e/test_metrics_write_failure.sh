#!/usr/bin/env bash
# A metrics file whose folder fails under the running program: the file system fills up, or
# is remounted read-only. The monitor says "metrics: <error>" on row 1 from column 11, in
# every run while the writes fail, and goes on counting; once the folder takes files again the
# next write brings the heading back. The last good file stays whole, with no temporary file
# beside it; when the folder fails again, the write at the quit fails too and standard error
# says so. Headless, the failure and the recovery are one log line each.
#
#   test_metrics_write_failure.sh QUORVANE_BINARY
# Needs root, for a small tmpfs mounted in a mount namespace of the test's own (it goes with
# the namespace whatever happens); SKIPPED (exit code 77) otherwise.
set -u
if [ -z "${QUORVANE_OWN_MOUNTS:-}" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIPPED: needs root to mount a file system of its own"
        exit 77
    fi
    if ! unshare --mount --propagation private true 2> /dev/null; then
        echo "SKIPPED: no mount namespace can be made here"
        exit 77
    fi
    QUORVANE_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/capture_lib.sh"
source "$(dirname "$0")/metrics_lib.sh"
binary=$(readlink -f "${1:?usage: test_metrics_write_failure.sh QUORVANE_BINARY}")
export LC_ALL=C.UTF-8

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_SPLASH="K e l m a r t h"
EXPECT_MENU="Available Options"
EXPECT_HEADING="Ethernet Monitoring Started/Cleared on"  # row 1 from column 11
EXPECT_LEGEND="F2-Stn ID  F3-Sort Stn"
EXPECT_FIRST_WRITE_S=6
EXPECT_NOTICE_S=6  # a write at most every 5 s during a run
# How the folder fails, and what the program then says.
FAILURES=(
    "fill|Disk full"
    "read-only|Disk is write protected"
)
# -------------------------------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-metrics-failure.XXXXXX")
folder=$work/textfiles
mkdir "$folder"
METRICS_FILE=$folder/quorvane.prom
METRICS_WORK=$work
probe=
cleanup() {
    [ -n "$probe" ] && kill "$probe" 2> /dev/null
    e2e_cleanup
    umount "$folder" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# notice: row 1 from column 11, as long as the heading.
notice() {
    local row
    row=$(e2e_row 1)
    echo "${row:10:${#EXPECT_HEADING}}"
}
notice_is() { [[ "$(notice)" == "$1"* ]]; }
counting() {  # the packet count moves on within 3 s
    local before
    before=$(status_packets)
    wait_until 3 test_gt status_packets "$before"
}
test_gt() { [ "$("$1")" -gt "$2" ]; }

# fail_folder HOW: the folder stops taking files.
fail_folder() {
    case $1 in
        fill)
            dd if=/dev/zero of="$folder/fill" bs=4k 2> /dev/null
            [ "$(df --output=avail "$folder" | tail -n 1 | tr -d ' ')" = 0 ] ||
                e2e_fail "the tmpfs did not fill: $(df "$folder")"
            ;;
        read-only) mount -o remount,ro "$folder" || e2e_fail "the remount failed" ;;
    esac
}
# mend_folder HOW: the folder takes files again.
mend_folder() {
    case $1 in
        fill) rm -f "$folder/fill" ;;
        read-only) mount -o remount,rw "$folder" || e2e_fail "the remount failed" ;;
    esac
}

for failure in "${FAILURES[@]}"; do
    how=${failure%%|*}
    error=${failure#*|}
    mount -t tmpfs -o size=512k,mode=0755 quorvane-test "$folder" ||
        { echo "SKIPPED: a tmpfs cannot be mounted here"; exit 77; }
    METRICS_STAMP=
    cat > "$work/run.sh" <<RUN
#!/bin/sh
exec '$binary' --metrics-file '$METRICS_FILE' 2> '$work/stderr'
RUN
    chmod +x "$work/run.sh"
    e2e_start_monitor "$work/run.sh"
    metrics_next_write "$EXPECT_FIRST_WRITE_S" "$work/before"

    fail_folder "$how"
    wait_until "$EXPECT_NOTICE_S" notice_is "metrics: $error"
    [ "$(notice)" = "$(printf '%-*s' ${#EXPECT_HEADING} "metrics: $error")" ] ||
        e2e_fail "row 1 from column 11: '$(notice)'"
    counting

    # A new run is told too, at once, while the writes fail.
    e2e_leave_monitor
    e2e_enter_monitor
    wait_until 2 notice_is "metrics: $error"
    counting

    # The folder mended: the next write is good, and the heading comes back.
    mend_folder "$how"
    metrics_next_write "$EXPECT_NOTICE_S" "$work/mended"
    wait_until 2 notice_is "$EXPECT_HEADING"
    counting

    # It fails again, up to the quit.
    fail_folder "$how"
    cp "$METRICS_FILE" "$work/last-good"  # no write can succeed from here on
    wait_until "$EXPECT_NOTICE_S" notice_is "metrics: $error"
    e2e_quit_from_monitor
    cmp -s "$METRICS_FILE" "$work/last-good" || e2e_fail "$how: the last good file changed"
    metrics_check_format "$METRICS_FILE"
    expected_entries=quorvane.prom
    [ "$how" = fill ] && expected_entries="fill quorvane.prom"
    [ "$(ls -A "$folder" | sort | tr '\n' ' ')" = "$expected_entries " ] ||
        e2e_fail "$how: left in the folder: $(ls -A "$folder")"
    [ "$(cat "$work/stderr")" = \
        "quorvane: $METRICS_FILE: $error (the metrics file keeps its last good counts)" ] ||
        e2e_fail "$how: stderr: $(cat -v "$work/stderr")"
    e2e_cleanup
    umount "$folder" || e2e_fail "the tmpfs is still busy"
done

# Headless, a replay slow enough to last: the failure and the recovery are a log line each.
plan_write_pcap "$work/slow.pcap"  # 45 frames a millisecond apart: 45 s at a thousandth
for failure in "${FAILURES[@]}"; do
    how=${failure%%|*}
    error=${failure#*|}
    mount -t tmpfs -o size=512k,mode=0755 quorvane-test "$folder" || e2e_fail "no tmpfs"
    METRICS_STAMP=
    setsid "$binary" --headless -r "$work/slow.pcap" --speed 0.001 --ethers "$E2E_EMPTY_ETHERS" \
        --no-vendors --metrics-file "$METRICS_FILE" < /dev/null > /dev/null 2> "$work/log" &
    probe=$!
    metrics_next_write "$EXPECT_FIRST_WRITE_S" "$work/before"
    fail_folder "$how"
    wait_until "$EXPECT_NOTICE_S" grep -qxF \
        "quorvane: slow.pcap: metrics: $METRICS_FILE: $error (the metrics file keeps its last good counts)" \
        "$work/log"
    mend_folder "$how"
    wait_until "$EXPECT_NOTICE_S" grep -qxF "quorvane: slow.pcap: metrics: $METRICS_FILE written again" \
        "$work/log"
    kill -s TERM "$probe"
    wait "$probe"
    code=$?
    probe=
    [ "$code" = 0 ] || e2e_fail "headless $how: exit code $code: $(cat "$work/log")"
    [ "$(grep -c 'metrics:' "$work/log")" = 2 ] || e2e_fail "headless $how: $(cat "$work/log")"
    metrics_check_format "$METRICS_FILE"
    umount "$folder" || e2e_fail "the tmpfs is still busy"
done

e2e_pass "a metrics folder that fills up or turns read-only is told while it fails, counting goes on"
