#!/usr/bin/env bash
# Names from the system's files as a user sees them: a replayed capture whose stations are
# named from an ethers file, as locally administered, from a vendor registry, as a group
# address that is no station's own, or not at all. F2 on the monitor shows each name with its
# count, the names screen lists them. The ethers file's bad lines are told on standard error
# by number before the terminal is taken, the registry's skipped rows after the quit, on the
# restored terminal. A names file named on the command line that is not there, or a registry
# that is not the IEEE's CSV, ends it with exit code 1 before the terminal is taken, in the
# system's words. Without --vendors the registries of ieee-data name stations in the IEEE's own
# blocks.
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
    "3C5A37BBCDEF 11 Zyxel-BBCDEF"  # the vendor's first word, its comma inside quotes
    "0050C2778899 3 Name?-778899"   # in neither file
    "060000000042 2 Müller-Druck"   # locally administered but named in the ethers file, cut to 12
    "B827EB112233 4 pi4"            # a hyphenated address, a host name shortened to its label
    "01005E0000FB 6 Bogus-0000FB"   # a group address as the source: never its vendor's
    "3C5A37A12345 1 Subsi-A12345"   # the registry's MA-M row, over its MA-L row
)
# -------------------------------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-sysnames.XXXXXX")
: > "$work/no.ethers"  # an empty ethers file: no names from it
trap 'e2e_cleanup; rm -rf "$work"' EXIT

# Two lines that are not entries; the first of two lines for one address counts.
cat > "$work/ethers" <<'ETHERS'
# Hosts of the test network

00:1b:21:11:22:33	fileserver	# the file server
  6:0:0:0:0:42 Müller-Drucker-2
00:1B:21:11:22:33 later-twin
00:11:22:33:44 short-address
not-an-address host
b8-27-eb-11-22-33 pi4.lab.example.com
ETHERS
# CR LF rows as the IEEE writes them; a quoted field holds commas, doubled quotes and a line
# end; one MA-L row has an assignment that is not hexadecimal; an MA-M row is more specific.
printf '%s\r\n' \
    'Registry,Assignment,Organization Name,Organization Address' \
    'MA-L,3C5A37,"Zyxel Communications, Inc","No. 2, ""Industry"" Rd' \
    'Hsinchu TW"' \
    'MA-L,ZZ0000,Broken Assignment Ltd,Nowhere' \
    'MA-M,3C5A37A,Subsidiary Corp,Somewhere' \
    'MA-L,001B21,Intel Corporate,"Lot 8, Jalan"' \
    'MA-L,01005E,Group Block Inc,Nowhere' \
    'MA-L,0A1B2C,Hidden Behind Local,Nowhere' > "$work/vendors.csv"
EXPECT_BEFORE="quorvane: $work/ethers:6: not an ethers line
quorvane: $work/ethers:7: not an ethers line"
EXPECT_AFTER="quorvane: $work/vendors.csv: 1 bad line skipped"
EXPECT_STDERR="$EXPECT_BEFORE
$EXPECT_AFTER"

CAPTURE_PLAN=()
for line in "${STATIONS[@]}"; do
    read -r src n _ <<< "$line"
    CAPTURE_PLAN+=("$src $n 64 0")
done
plan_write_pcap "$work/names.pcap"

# A names file named on the command line must be there.
for option in --ethers --vendors; do
    e2e_refused_early "$EXPECT_NO_FILE_EXIT" "quorvane: /nonexistent: No such file or directory" \
        "$binary" -r "$work/names.pcap" "$option" /nonexistent
done
# The registry's text form is not the CSV: refused, not read as rows of nothing.
printf 'OUI/MA-L\t\t\tOrganization\ncompany_id\t\t\tOrganization\n\n3C-5A-37   (hex)\t\tZyxel\n' \
    > "$work/oui.txt"
e2e_refused_early "$EXPECT_NO_FILE_EXIT" "quorvane: $work/oui.txt: not an IEEE registry CSV file" \
    "$binary" -r "$work/names.pcap" --vendors "$work/oui.txt"
# Without a terminal at all the refusal is the program's too.
e2e_refused_early "$EXPECT_NO_FILE_EXIT" "quorvane: needs a terminal" \
    "$binary" -r "$work/names.pcap" --ethers "$work/no.ethers" --vendors "$work/vendors.csv"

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
# The ethers file's bad lines were told before the monitor ever ran.
[ "$(cat "$work/stderr")" = "$EXPECT_BEFORE" ] || e2e_fail "stderr while running: $(cat -v "$work/stderr")"
wait_until 10 equals status_packets "$(plan_sum frames)"
[ "$(status_stations)" = "${#STATIONS[@]}" ] || e2e_fail "stations $(status_stations)"
check_grid 1
e2e_keys F2
e2e_wait_for "fileserver"
check_grid 3
for gone in later-twin Intel Hidde Group pi4.lab; do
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
# The bad lines stay above, where they were written before the program took the screen.
[ "$(e2e_screen -J | sed -n 1,4p)" = "$EXPECT_BEFORE
$EXPECT_EXIT_TEXT
$EXPECT_AFTER" ] || e2e_fail "the restored terminal: $(e2e_screen -J | sed -n 1,6p)"

e2e_cleanup

# Without --vendors, the registries of ieee-data are read together: an assignment of the MA-S
# and of the IAB registry names a station in a block of the IEEE's own.
if [ -r /usr/share/ieee-data/oui36.csv ] && [ -r /usr/share/ieee-data/iab.csv ]; then
    STATIONS=(
        "70B3D5123001 3 Amfit-123001"  # oui36.csv
        "0050C2811001 2 Open-811001"   # iab.csv
        "DCA632112233 4 Raspb-112233"  # oui.csv
    )
    CAPTURE_PLAN=()
    for line in "${STATIONS[@]}"; do
        read -r src n _ <<< "$line"
        CAPTURE_PLAN+=("$src $n 64 0")
    done
    plan_write_pcap "$work/registries.pcap"
    cat > "$work/registries.sh" <<RUN
#!/bin/sh
exec '$binary' -r '$work/registries.pcap' --topspeed --ethers '$work/no.ethers'
RUN
    chmod +x "$work/registries.sh"
    e2e_start_monitor "$work/registries.sh"
    wait_until 10 equals status_packets "$(plan_sum frames)"
    e2e_keys F2
    e2e_wait_for "Amfit-123001"
    check_grid 3
else
    echo "the registries of ieee-data are not installed: their run is skipped"
fi

e2e_pass "stations named from an ethers file and vendor registries, the system's own among them, bad lines told before the start, skipped rows after the exit"
