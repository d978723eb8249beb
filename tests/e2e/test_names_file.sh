#!/usr/bin/env bash
# The names file through the real program: add stations, save them (the default name, then
# over the file after the question), empty the table, load them back, then a bad file and a
# missing one. The program runs in the test's folder, so NAMES.EN lands there.
source "$(dirname "$0")/lib.sh"
binary=$1

# e2e_add HEX NAME: F2 with an address and a name.
e2e_add() {
    e2e_keys F2
    e2e_wait_for "Station Address in Hex:"
    e2e_keys -l "$1"
    e2e_keys Enter
    e2e_wait_for "Station Name (1 - 12 characters):"
    e2e_keys -l "$2"
    e2e_keys Enter
    e2e_wait_for "$1 $2"
    e2e_wait_for "Choose Name Using"
}

e2e_start "$binary"
e2e_wait_for "Available Options"
e2e_keys Enter
e2e_wait_for "Name Assignments"
e2e_wait_for "SELECT FUNCTION"

e2e_add 0000C0123456 Alpha
e2e_add 08002B0A0B0C "Bravo lab"
e2e_add FFFFFFFFFFFF Broadcast

# F7 offers NAMES.EN; Enter saves there.
e2e_keys F7
e2e_wait_for "Save to what file (press Enter for NAMES.EN):"
e2e_keys Enter
e2e_wait_for "Choose Name Using"
printf '"0000C0123456","Alpha"\r\n"08002B0A0B0C","Bravo lab"\r\n"FFFFFFFFFFFF","Broadcast"\r\n' > "$E2E_DIR/expected"
cmp -s "$E2E_DIR/NAMES.EN" "$E2E_DIR/expected" || e2e_fail "NAMES.EN is not the three lines: $(od -c "$E2E_DIR/NAMES.EN" | head)"

# Saving again asks first; N leaves the file, y replaces it.
e2e_keys F7
e2e_wait_for "Save to what file (press Enter for NAMES.EN):"
e2e_keys Enter
e2e_wait_for "File already exsists.  Overwrite (y/n) ?"
e2e_keys n
e2e_wait_for "Choose Name Using"
e2e_keys F7
e2e_wait_for "Save to what file (press Enter for NAMES.EN):"
e2e_keys Enter
e2e_wait_for "File already exsists.  Overwrite (y/n) ?"
e2e_keys y
e2e_wait_for "Choose Name Using"
cmp -s "$E2E_DIR/NAMES.EN" "$E2E_DIR/expected" || e2e_fail "NAMES.EN changed on a save of the same table"
[ "$(ls -A "$E2E_DIR" | grep -c NAMES)" = 1 ] || e2e_fail "a temporary file was left: $(ls -A "$E2E_DIR")"

# A name typed with an accent is the file the shell shows with it; a dangling link is saved
# through to the file it names.
e2e_keys F7
e2e_wait_for "Save to what file (press Enter for NAMES.EN):"
e2e_keys -l "CAFÉ.EN"
e2e_keys Enter
e2e_wait_for "Choose Name Using"
cmp -s "$E2E_DIR/CAFÉ.EN" "$E2E_DIR/expected" || e2e_fail "no CAFÉ.EN: $(ls "$E2E_DIR")"
ln -s linked.nam "$E2E_DIR/link.nam"
e2e_keys F7
e2e_wait_for "Save to what file (press Enter for CAFÉ.EN):"
e2e_keys -l "link.nam"
e2e_keys Enter
e2e_wait_for "Choose Name Using"  # no question: the file the link names is not there yet
[ -L "$E2E_DIR/link.nam" ] || e2e_fail "the link was replaced"
cmp -s "$E2E_DIR/linked.nam" "$E2E_DIR/expected" || e2e_fail "the link's file was not written"

# F8 empties the table; F6 with Enter loads NAMES.EN back.
e2e_keys F8
e2e_wait_for "SELECT FUNCTION"
e2e_wait_gone "0000C0123456 Alpha"
e2e_keys F6
e2e_wait_for "Load what file:"
e2e_keys -l NAMES.EN
e2e_keys Enter
e2e_wait_for "Choose Name Using"
for row in "0000C0123456 Alpha" "08002B0A0B0C Bravo lab" "FFFFFFFFFFFF Broadcast"; do
    e2e_wait_for "$row"
done

# A bad line stops a load with its text in the prompt area.
printf '"0000C0AAAAAA","Good"\r\nnot a names line\r\n"0000C0BBBBBB","Never"\r\n' > "$E2E_DIR/bad.nam"
e2e_keys F6
e2e_wait_for "Load what file:"
e2e_keys -l bad.nam
e2e_keys Enter
e2e_wait_for "BAD INPUT ENCOUNTERED: not a names line"
e2e_wait_for "0000C0AAAAAA Good"
e2e_screen | grep -qF "0000C0BBBBBB" && e2e_fail "the load went on past the bad line"

# A missing file names itself and the cause.
e2e_keys F6
e2e_wait_for "Load what file:"
e2e_keys -l missing.nam
e2e_keys Enter
e2e_wait_for 'Unable to open file "missing.nam" -- File not found'

# A load without end (/dev/zero never ends and holds no line end): Esc stops it, keeping the
# table, and the prompt area is blank again.
e2e_keys F6
e2e_wait_for "Load what file:"
e2e_keys -l /dev/zero
e2e_keys Enter
sleep 0.5
e2e_keys Escape
e2e_wait_gone "Load what file:" 5
e2e_wait_for "Choose Name Using" 5
e2e_wait_for "0000C0AAAAAA Good"

# Back to the menu and out.
e2e_keys Escape
e2e_wait_for "Available Options"
e2e_keys Down Down Enter
e2e_wait_status 0
e2e_pass "names file"
