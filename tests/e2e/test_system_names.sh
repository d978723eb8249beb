#!/usr/bin/env bash
# Names from the system's files as a user sees them: a replayed capture whose stations are
# named from an ethers file, as locally administered, from a vendor registry, or not at all.
# F2 on the monitor shows each name with its count, the names screen lists them, and after
# the quit standard error tells how many lines of each file were skipped, on the restored
# terminal. A names file named on the command line that is not there ends it with exit code 1
# before the terminal is taken.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8  # substrings of the screen count characters, not bytes

# --- What the screen and the program are expected to show ---------------------------------
EXPECT_SPLASH="K e l m a r t h"
EXPECT_MENU="Available Options"
EXPECT_MONITOR="Ethernet Monitoring Started/Cleared on"
EXPECT_LEGEND="F2-Stn ID  F3-Sort Stn"
EXPECT_NAMES_SCREEN="Name Assignments"
EXPECT_EXIT_TEXT="Exit from Quorvane"
EXPECT_STATUS_ROW=23
EXPECT_NO_FILE_EXIT=1
# Source address, frames, the name it is given.
STATIONS=(
    "001B21112233 5 fileserver"     # in the ethers file; its vendor is listed too
    "0A1B2C3D4E5F 7 Local-3D4E5F"   # locally administered
    "3C5A37ABCDEF 11 Zyxel-ABCDEF"  # the vendor's first word, its comma inside quotes
    "0050C2778899 3 Name?-778899"   # in neither file
    "060000000042 2 Müller-Druck"   # locally administered but named in the ethers file, cut to 12
)
# -------------------------------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-sysnames.XXXXXX")
trap 'e2e_cleanup; rm -rf "$work"' EXIT

# Two lines that are not entries; the first of two lines for one address counts.
cat > "$work/ethers" <<'ETHERS'
# Hosts of the test network

00:1b:21:11:22:33	fileserver	# the file server
  6:0:0:0:0:42 Müller-Drucker-2
00:1B:21:11:22:33 later-twin
00:11:22:33:44 short-address
not-an-address host
ETHERS
# CR LF rows as the IEEE writes them; a quoted field holds commas, doubled quotes and a line
# end; one MA-L row has an assignment that is not hexadecimal; MA-M rows are not used.
printf '%s\r\n' \
    'Registry,Assignment,Organization Name,Organization Address' \
    'MA-L,3C5A37,"Zy,xel Communications","No. 2, ""Industry"" Rd' \
    'Hsinchu TW"' \
    'MA-L,ZZ0000,Broken Assignment Ltd,Nowhere' \
    'MA-M,3C5A37A,Other Sub Corp,Somewhere' \
    'MA-L,001B21,Intel Corporate,"Lot 8, Jalan"' \
    'MA-L,0A1B2C,Hidden Behind Local,Nowhere' > "$work/vendors.csv"
EXPECT_STDERR="quorvane: $work/ethers: 2 bad lines skipped
quorvane: $work/vendors.csv: 1 bad line skipped"

CAPTURE_PLAN=()
for line in "${STATIONS[@]}"; do
    read -r src n _ <<< "$line"
    CAPTURE_PLAN+=("$src $n 64 0")
done
plan_write_pcap "$work/names.pcap"

# A names file named on the command line must be there.
for option in --ethers --vendors; do
    e2e_refused_early "$EXPECT_NO_FILE_EXIT" "quorvane: /nonexistent: " \
        "$binary" -r "$work/names.pcap" "$option" /nonexistent
done

# replay_script FILE STDERR: a wrapper the pane runs; STDERR empty leaves it on the terminal.
replay_script() {
    cat > "$1" <<RUN
#!/bin/sh
exec '$binary' -r '$work/names.pcap' --topspeed --ethers '$work/ethers' \
    --vendors '$work/vendors.csv' ${2:+2> '$2'}
RUN
    chmod +x "$1"
}

# check_grid FIELD: every station with its count, by address (1) or by name (3).
check_grid() {
    local line ident
    for line in "${STATIONS[@]}"; do
        read -r src n _ <<< "$line"
        ident=$(cut -d ' ' -f "$1" <<< "$line")
        wait_until 5 grid_equals "$ident" "$n"
    done
}

replay_script "$work/replay.sh" "$work/stderr"
e2e_start_monitor "$work/replay.sh"
wait_until 10 equals status_packets "$(plan_sum frames)"
[ "$(status_stations)" = "${#STATIONS[@]}" ] || e2e_fail "stations $(status_stations)"
check_grid 1
e2e_keys F2
e2e_wait_for "fileserver"
check_grid 3
for gone in later-twin Intel Hidde; do
    e2e_screen | grep -qF "$gone" && e2e_fail "'$gone' is on the grid"
done

e2e_leave_monitor
e2e_keys a
e2e_wait_for "$EXPECT_NAMES_SCREEN"
for line in "${STATIONS[@]}"; do
    read -r src _ name <<< "$line"
    e2e_wait_for "$src $name" 5
done
e2e_keys Escape
e2e_wait_for "$EXPECT_MENU"
e2e_quit_from_menu
[ "$(cat "$work/stderr")" = "$EXPECT_STDERR" ] || e2e_fail "stderr: $(cat -v "$work/stderr")"
e2e_cleanup

# With standard error on the terminal too, the lines come after the program left the
# alternate screen: written before, they would have gone with it.
replay_script "$work/replay-tty.sh" ""
e2e_start "$work/replay-tty.sh"
e2e_to_menu
e2e_quit_from_menu
[ "$(e2e_tmux display-message -p '#{alternate_on}')" = 0 ] || e2e_fail "still on the alternate screen"
[ "$(e2e_screen -J | sed -n 1,3p)" = "$EXPECT_EXIT_TEXT
$EXPECT_STDERR" ] || e2e_fail "the restored terminal does not end with the skipped lines"

e2e_pass "stations named from an ethers file and a vendor registry, skipped lines told after the exit"
