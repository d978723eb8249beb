#!/usr/bin/env bash
# Replay from a FIFO and from a pipe as a user sees it: the screen comes at once, with no writer
# yet ("waiting" on row 1) and the keys at work; frames are counted as they are written, 180
# bytes and a wait included; the end is "file end" once the writer has gone. Through `-r -` a
# pipe of many megabytes is counted while the program's memory stays flat, and a pipe that
# never says anything still lets the program quit. A terminal is no capture for `-r -`.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_MONITOR="Ethernet Monitoring Started/Cleared on"
EXPECT_WAITING="waiting"      # row 1, ending at column 80
EXPECT_END="file end"
EXPECT_TTY_TEXT="quorvane: standard input: a terminal, not a capture file"
EXPECT_FLAT_KIB=16384         # what the resident set may grow by over 100 MiB of frames
# -------------------------------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-stream.XXXXXX")
cleanup() {
    exec 7>&- 8>&- 2> /dev/null
    [ -n "${writer_pid:-}" ] && kill "$writer_pid" 2> /dev/null
    e2e_cleanup
    rm -rf "$work"
}
trap cleanup EXIT

condition() { local row; row=$(e2e_row 1); echo "${row:71:9}"; }
condition_is() { [ "$(condition)" = "$(printf '%9s' "$1")" ]; }
plan_write_pcap "$work/plan.pcap"
total=$(plan_sum frames)

# --- A FIFO that has no writer yet ---------------------------------------------------------
mkfifo "$work/capture.fifo"
cat > "$work/fifo.sh" <<RUN
#!/bin/sh
exec '$binary' -r '$work/capture.fifo' --ethers '$E2E_EMPTY_ETHERS' --no-vendors 2> '$work/fifo.err'
RUN
chmod +x "$work/fifo.sh"
e2e_start_monitor "$work/fifo.sh"
wait_until 3 condition_is "$EXPECT_WAITING"
# The keys work while it waits: the chart and back, the menu and back.
e2e_keys F6
e2e_wait_for "Packets per Second"
e2e_keys F6
e2e_wait_for "F2-Stn ID"
e2e_leave_monitor
e2e_enter_monitor
# 180 bytes: the file's header and one whole frame of the plan (24 + 16 + 64 bytes).
exec 7> "$work/capture.fifo"
head -c 180 "$work/plan.pcap" >&7
wait_until 3 equals status_packets 1
wait_until 3 condition_is "$EXPECT_WAITING"
e2e_keys F6
e2e_wait_for "Packets per Second"
e2e_keys F6
e2e_wait_for "F2-Stn ID"
tail -c +181 "$work/plan.pcap" >&7
wait_until 5 equals status_packets "$total"
[ "$(status_stations)" = "$(plan_sum stations)" ] || e2e_fail "stations $(status_stations)"
exec 7>&-
wait_until 3 condition_is "$EXPECT_END"
e2e_quit_from_monitor
[ -s "$work/fifo.err" ] && e2e_fail "stderr: $(cat "$work/fifo.err")"
e2e_cleanup

# --- A pipe into -r -: many megabytes, counted as they come, in flat memory -----------------
# The plan's first record (a frame of 64 bytes, 80 with its header), doubled into 16384 of them.
head -c 104 "$work/plan.pcap" | tail -c 80 > "$work/record"
for _ in $(seq 14); do cat "$work/record" "$work/record" > "$work/r2"; mv "$work/r2" "$work/record"; done
head -c 24 "$work/plan.pcap" > "$work/header"
test_between() { local v; v=$("$1"); [ "$v" -gt "$2" ] && [ "$v" -lt "$3" ]; }
mkfifo "$work/into.fifo"
cat > "$work/pipe.sh" <<RUN
#!/bin/sh
cat '$work/into.fifo' | sh -c 'echo \$\$ > "$work/pid"; exec "$binary" -r - --ethers '$E2E_EMPTY_ETHERS' --no-vendors'
RUN
chmod +x "$work/pipe.sh"
e2e_start_monitor "$work/pipe.sh"
pid=$(cat "$work/pid")
wait_until 3 condition_is "$EXPECT_WAITING"
exec 8> "$work/into.fifo"
cat "$work/header" >&8
for _ in $(seq 8); do cat "$work/record" >&8; done  # 131072 frames, 10 MiB
wait_until 20 equals status_packets 131072
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
before=$(rss)
( for _ in $(seq 80); do cat "$work/record"; done >&8 ) &  # 100 MiB more
writer_pid=$!
# Counted while it comes: the count moves on before the writer is done.
wait_until 20 test_between status_packets 131072 $((131072 + 80 * 16384))
wait "$writer_pid"
writer_pid=
wait_until 60 equals status_packets $((131072 + 80 * 16384))
after=$(rss)
[ $((after - before)) -le "$EXPECT_FLAT_KIB" ] ||
    e2e_fail "memory grew from $before KiB to $after KiB over 100 MiB of frames"
echo "resident: $before KiB after 10 MiB of frames, $after KiB after 110 MiB"
exec 8>&-
wait_until 3 condition_is "$EXPECT_END"
e2e_quit_from_monitor
e2e_cleanup

# --- A pipe that never says anything: waiting, and quitting is at once ---------------------
cat > "$work/silent.sh" <<RUN
#!/bin/sh
sleep 300 | { '$binary' -r - --ethers '$E2E_EMPTY_ETHERS' --no-vendors; echo \$? > '$work/silent.status'; }
RUN
chmod +x "$work/silent.sh"
e2e_start_monitor "$work/silent.sh"
wait_until 3 condition_is "$EXPECT_WAITING"
e2e_leave_monitor
e2e_keys q
wait_until 5 test -s "$work/silent.status"
[ "$(cat "$work/silent.status")" = 0 ] || e2e_fail "exit status $(cat "$work/silent.status")"
e2e_cleanup  # and the sleep with the pane

# --- -r - from the terminal itself: refused before the screen -------------------------------
cat > "$work/tty.sh" <<RUN
#!/bin/sh
'$binary' -r - 2> '$work/tty.err'
RUN
chmod +x "$work/tty.sh"
e2e_start "$work/tty.sh"
e2e_wait_status 1
[ "$(cat "$work/tty.err")" = "$EXPECT_TTY_TEXT" ] || e2e_fail "-r - on a terminal: $(cat "$work/tty.err")"
e2e_pass "replay from a FIFO and a pipe, counted as written, in flat memory"
