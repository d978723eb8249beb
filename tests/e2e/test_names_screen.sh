#!/usr/bin/env bash
# The names screen as a user meets it: add two stations with F2 (one name typed with accented
# and block characters from a UTF-8 keyboard), rename one with Enter, sort by address and by
# name, delete one after the question, clear the table, Esc back to the menu and quit.
source "$(dirname "$0")/lib.sh"
binary=$1

# e2e_expect_row N TEXT: screen row N holds TEXT (or comes to, within 10 s).
e2e_expect_row() {
    local deadline=$((SECONDS + 10))
    while [ $SECONDS -le $deadline ]; do
        e2e_row "$1" | grep -qF -- "$2" && return 0
        sleep 0.1
    done
    e2e_fail "row $1 does not hold '$2'"
}

e2e_start "$binary"
e2e_to_menu Space
e2e_keys Enter
e2e_wait_for "Name Assignments"
e2e_wait_for "SELECT FUNCTION"
e2e_expect_row 25 " F2-Add Name  F3-Del Name  F4-Sort Addr  F5-Sort Name  F6-Load  F7-Save  F8-Clr"

# Lower-case digits show as capitals; the name keeps é, Ç and ░.
e2e_keys F2
e2e_wait_for "Station Address in Hex:"
e2e_keys -l "0200000000ab"
e2e_wait_for "Station Address in Hex: 0200000000AB"
e2e_keys Enter
e2e_wait_for "Station Name (1 - 12 characters):"
e2e_keys -l "Café Ç░"
e2e_keys Enter
e2e_wait_for "Choose Name Using"
e2e_expect_row 8 "0200000000AB Café Ç░"

e2e_keys F2
e2e_wait_for "Station Address in Hex:"
e2e_keys -l "0100000000FF"
e2e_keys Enter
e2e_wait_for "Station Name (1 - 12 characters):"
e2e_keys -l "Printer"
e2e_keys Enter
e2e_wait_for "0100000000FF Printer"
e2e_expect_row 9 "0100000000FF Printer"

# F2 selected the new station; Enter renames it.
e2e_keys Enter
e2e_wait_for "Station Address in Hex: 0100000000FF"
e2e_keys -l "Zulu"
e2e_keys Enter
e2e_wait_for "0100000000FF Zulu"
e2e_expect_row 9 "0100000000FF Zulu"

e2e_keys F4
e2e_wait_for "0100000000FF Zulu"
e2e_expect_row 8 "0100000000FF Zulu"
e2e_expect_row 9 "0200000000AB Café Ç░"
e2e_keys F5
e2e_wait_for "0100000000FF Zulu"
e2e_expect_row 8 "0200000000AB Café Ç░"
e2e_expect_row 9 "0100000000FF Zulu"

# The sort selected the first position: F3 asks about it, y deletes it.
e2e_keys F3
e2e_wait_for "Delete station 0200000000AB (y/n) ?"
e2e_keys y
e2e_wait_gone "Delete station"
e2e_wait_gone "Café"
e2e_expect_row 8 "0100000000FF Zulu"

# F8 empties the table at once.
e2e_keys F8
e2e_wait_for "SELECT FUNCTION"
e2e_wait_gone "Zulu"

# A station named here shows on the monitor by its name (entering the names screen switched
# the monitor to names), and unseen until traffic from it is counted.
e2e_keys F2
e2e_wait_for "Station Address in Hex:"
e2e_keys -l "0100000000FF"
e2e_keys Enter
e2e_wait_for "Station Name (1 - 12 characters):"
e2e_keys -l "Gateway"
e2e_keys Enter
e2e_wait_for "0100000000FF Gateway"

e2e_keys Escape
e2e_wait_for "Available Options"
e2e_enter_monitor
e2e_wait_for "Gateway           -│"
e2e_wait_for "Name?-"
e2e_quit_from_monitor
e2e_pass "names screen"
