#!/usr/bin/env bash
# A real source's station table as a user sees it fill: `quorvane -r FILE --topspeed` over a
# capture of 70 000 stations takes 65 535 of them, counts every frame in the totals, shows Stns
# scaled ("65k") and says "full" on row 1 beside the file's end, the heading left whole.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8  # substrings of the screen count characters, not bytes

# --- What the screen is expected to show ----------------------------------------------------
EXPECT_STATIONS=65k
EXPECT_FRAMES=70000
EXPECT_RIGHT_END=" full file end"  # row 1, columns 67 to 80
EXPECT_HEADING="Ethernet Monitoring Started/Cleared on"
EXPECT_REPLAY_S=30
# -------------------------------------------------------------------------------------------

"$(capture_station_tool "$binary")" "$E2E_DIR/crowd.pcap" "$EXPECT_FRAMES" ||
    e2e_fail "the capture of $EXPECT_FRAMES stations was not written"
cat > "$E2E_DIR/replay.sh" <<RUN
#!/bin/sh
exec '$binary' -r '$E2E_DIR/crowd.pcap' --topspeed --ethers '$E2E_EMPTY_ETHERS' --no-vendors \\
    --metrics-file '$E2E_DIR/quorvane.prom'
RUN
chmod +x "$E2E_DIR/replay.sh"

row_one_right() { local line; line=$(e2e_row 1); echo "${line:66:14}"; }
e2e_start_monitor "$E2E_DIR/replay.sh"
wait_until "$EXPECT_REPLAY_S" equals status_packets "$EXPECT_FRAMES"
wait_until 5 equals row_one_right "$EXPECT_RIGHT_END"
[ "$(status_stations)" = "$EXPECT_STATIONS" ] || e2e_fail "Stns shows $(status_stations)"
line=$(e2e_row 1)
[ "${line:10:${#EXPECT_HEADING}}" = "$EXPECT_HEADING" ] || e2e_fail "row 1: $line"
[ "${line:0:9}" = "crowd.pca" ] || e2e_fail "row 1's label: $line"
e2e_quit_from_monitor
e2e_wait_status 0

# The last write at the quit: the stations' series and the untracked frames make the total.
# The counts run from the program's start: the file was read through once when it was opened
# and once more for the monitor run.
prom="$E2E_DIR/quorvane.prom"
total=$(awk '/^quorvane_packets_total\{/ { print $2 }' "$prom")
tracked=$(awk '/^quorvane_station_packets_total\{/ { s += $2; n++ } END { print s + 0, n + 0 }' "$prom")
untracked=$(awk '/^quorvane_untracked_packets_total\{/ { print $2 }' "$prom")
[ "$total" = $((2 * EXPECT_FRAMES)) ] || e2e_fail "metrics: quorvane_packets_total $total"
[ "${tracked#* }" = 65535 ] || e2e_fail "metrics: ${tracked#* } station series"
[ "$untracked" = $((total - ${tracked% *})) ] && [ "$untracked" = $((2 * (EXPECT_FRAMES - 65535))) ] ||
    e2e_fail "metrics: untracked $untracked, total $total, tracked ${tracked% *}"
echo "PASS: a full table of 65 535 stations"
