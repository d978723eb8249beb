#!/usr/bin/env bash
# How a replay ends, as a user sees it: a pause of ten years in the capture takes no longer at
# top speed than its three frames, and the elapsed clock tells a day as 24:00:00; a record
# libpcap refuses ends it with "read err" and libpcap's own words on row 1, and on standard
# error at the quit; a file that ends inside a record says "truncated".
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_PAUSE_S=5          # three frames with ten years between: done within this
EXPECT_TEN_YEARS="60:00:00"  # 87660 hours, on a clock of 100
EXPECT_DAY="24:00:00"
EXPECT_BAD_LENGTH="invalid packet capture length 4294967295, bigger than snaplen of 65535"
# -------------------------------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-ends.XXXXXX")
trap 'e2e_cleanup; rm -rf "$work"' EXIT
condition() { local row; row=$(e2e_row 1); echo "${row:71:9}"; }
condition_is() { [ "$(condition)" = "$(printf '%9s' "$1")" ]; }
notice() { local row; row=$(e2e_row 1); echo "${row:10:60}"; }
notice_starts() { [[ "$(notice)" == "$1"* ]]; }

# frames FILE SECONDS...: a pcap (microseconds) of 64-byte frames from 02:00:00:00:00:01 at
# those capture times.
frames() {
    local file=$1 t
    shift
    {
        printf "\\xd4\\xc3\\xb2\\xa1\\x02\\x00\\x04\\x00$(_le32 0)$(_le32 0)$(_le32 65535)$(_le32 1)"
        for t in "$@"; do
            printf "$(_le32 "$t")$(_le32 0)$(_le32 64)$(_le32 64)"
            printf "$(_mac_escapes 020001000001)$(_mac_escapes 020000000001)\\x88\\xb5"
            head -c 50 /dev/zero
        done
    } > "$file"
}

# replay FILE: the monitor over it at top speed; stderr kept.
replay() {
    cat > "$work/run.sh" <<RUN
#!/bin/sh
exec '$binary' -r '$1' --topspeed --ethers '$E2E_EMPTY_ETHERS' --no-vendors 2> '$work/stderr'
RUN
    chmod +x "$work/run.sh"
    e2e_start_monitor_noticed "$work/run.sh"
}

start=1000000000
frames "$work/decade.pcap" $start $((start + 1)) $((start + 87660 * 3600))
replay "$work/decade.pcap"
began=$SECONDS
wait_until "$EXPECT_PAUSE_S" condition_is "file end"
[ $((SECONDS - began)) -le "$EXPECT_PAUSE_S" ] || e2e_fail "ten years took $((SECONDS - began)) s"
[ "$(status_packets)" = 3 ] || e2e_fail "packets $(status_packets)"
[ "$(e2e_status_field Elasped)" = "$EXPECT_TEN_YEARS" ] ||
    e2e_fail "ten years on the clock: $(e2e_status_field Elasped)"
e2e_quit_from_monitor
e2e_cleanup

frames "$work/day.pcap" $start $((start + 86400))
replay "$work/day.pcap"
wait_until 5 condition_is "file end"
[ "$(e2e_status_field Elasped)" = "$EXPECT_DAY" ] || e2e_fail "a day: $(e2e_status_field Elasped)"
e2e_quit_from_monitor
e2e_cleanup

# A captured length of 0xFFFFFFFF in the third record.
frames "$work/bad.pcap" $start $((start + 1)) $((start + 2))
printf '\xff\xff\xff\xff' | dd of="$work/bad.pcap" bs=1 seek=$((24 + 2 * 80 + 8)) conv=notrunc status=none
replay "$work/bad.pcap"
wait_until 5 condition_is "read err"
wait_until 2 notice_starts "invalid packet capture length 4294967295, bigger than"
[ "$(status_packets)" = 2 ] || e2e_fail "packets before the bad record: $(status_packets)"
e2e_quit_from_monitor
[ "$(cat "$work/stderr")" = "quorvane: $work/bad.pcap: $EXPECT_BAD_LENGTH" ] ||
    e2e_fail "stderr: $(cat "$work/stderr")"
e2e_cleanup

head -c $((24 + 80 + 40)) "$work/day.pcap" > "$work/cut.pcap"
replay "$work/cut.pcap"
wait_until 5 condition_is "truncated"
[ "$(status_packets)" = 1 ] || e2e_fail "packets before the cut: $(status_packets)"
e2e_quit_from_monitor
grep -qF "quorvane: $work/cut.pcap: the file is cut short (truncated dump file;" "$work/stderr" ||
    e2e_fail "stderr: $(cat "$work/stderr")"
e2e_pass "pauses counted, the clock exact, and a replay's end told as it is"
