#!/usr/bin/env bash
# The terminal as a user's shell hands it over and takes it back: a terminal without cursor
# addressing refused, every ending signal restoring it, Ctrl-Z from a job-control shell and
# fg, input that goes away, Alt and a letter, a paste, and a window made too small and large again.
source "$(dirname "$0")/lib.sh"
binary=$1

# terminal_restored WHAT: the pane shows its own screen again with the cursor and plain keys.
terminal_restored() {
    [ "$(e2e_tmux display-message -p '#{alternate_on}')" = "0" ] || e2e_fail "$1: alternate screen left on"
    [ "$(e2e_tmux display-message -p '#{cursor_flag}')" = "1" ] || e2e_fail "$1: cursor left hidden"
    [ "$(e2e_tmux display-message -p '#{keypad_cursor_flag}')" = "0" ] || e2e_fail "$1: keypad mode left on"
}

# A terminal that cannot place the cursor: refused before anything is drawn.
E2E_TERM=dumb e2e_start "$binary"
e2e_wait_status 1
e2e_wait_for "cannot use this terminal (TERM=dumb): it cannot place the cursor"
e2e_screen | grep -qF "░" && e2e_fail "TERM=dumb: something was drawn"
e2e_cleanup

# Every signal whose default action ends the program gives the terminal back first.
for sig in USR1 USR2 ALRM VTALRM PROF XCPU SYS TRAP IO PWR RTMIN RTMAX; do
    e2e_start "$binary"
    e2e_wait_for "K e l m a r t h"
    pid=$(e2e_pid)
    [ -n "$pid" ] || e2e_fail "no process"
    kill -s "$sig" "$pid"
    deadline=$((SECONDS + 10))
    while [ ! -s "$E2E_STATUS" ] && [ $SECONDS -le $deadline ]; do sleep 0.1; done
    [ -s "$E2E_STATUS" ] || e2e_fail "SIG$sig did not end the program"
    [ "$(cat "$E2E_STATUS")" -gt 128 ] || e2e_fail "SIG$sig: exit status $(cat "$E2E_STATUS")"
    terminal_restored "SIG$sig"
    e2e_cleanup
done

# But SIGPIPE: a write to a pipe that nobody reads fails like any other write, and is told.
e2e_start "$binary"
e2e_to_menu Space
pid=$(e2e_pid)
[ -n "$pid" ] || e2e_fail "no process"
kill -s PIPE "$pid"
sleep 0.5
[ -s "$E2E_STATUS" ] && e2e_fail "SIGPIPE ended the program: exit status $(cat "$E2E_STATUS")"
e2e_quit_from_menu
e2e_cleanup

# Ctrl-Z from a job-control shell (the program reads Ctrl-Z as a key, so the shell's kill
# stands in for it): the shell gets its terminal back; fg gives the program its screen again
# with keypad mode on, so the first arrow is an arrow: Up wraps to Quit. Read as Esc [ A, its
# "A" would open the names screen instead.
e2e_start_shell
e2e_run_in_shell "$binary"
e2e_to_menu Space
pid=$(e2e_pid)
[ -n "$pid" ] || e2e_fail "no process"
kill -s TSTP "$pid"
e2e_wait_for "Stopped"
terminal_restored "SIGTSTP"
e2e_keys -l "fg; echo \$? > '$E2E_STATUS'"
e2e_keys Enter
e2e_wait_for "Available Options"
[ "$(e2e_tmux display-message -p '#{alternate_on}')" = "1" ] || e2e_fail "fg: the screen was not taken back"
[ "$(e2e_tmux display-message -p '#{keypad_cursor_flag}')" = "1" ] || e2e_fail "fg: keypad mode off"
e2e_keys Up
e2e_keys Enter
e2e_wait_status 0
e2e_cleanup

# Input that goes away without a hang-up (the program reads keys from a terminal that is not
# its controlling one, whose other end then closes): exit code 1 with the terminal restored,
# instead of spinning in the key read.
keys_sock=$(mktemp -u "${TMPDIR:-/tmp}/quorvane-keys.XXXXXX")
trap 'tmux -S "$keys_sock" kill-server >/dev/null 2>&1; rm -f "$keys_sock"; e2e_cleanup' EXIT
tmux -S "$keys_sock" -f /dev/null new-session -d -x 80 -y 25 "exec sleep 3600" || e2e_fail "no keys pane"
keys_tty=$(tmux -S "$keys_sock" display-message -p '#{pane_tty}')
E2E_STDIN=$keys_tty e2e_start "$binary"
e2e_wait_for "Available Options"  # the splash ends by itself; the menu waits for a key
tmux -S "$keys_sock" kill-server
e2e_wait_status 1 5
terminal_restored "input gone"
e2e_wait_for "the terminal's input has gone away"
e2e_cleanup

# Alt and a letter comes as Esc and the letter: one key the program does not know, neither
# Esc (which would end the monitor) nor the letter (which would pick a menu item).
e2e_start "$binary"
e2e_to_menu Space
e2e_keys M-a
e2e_enter_monitor
e2e_keys M-x
sleep 0.5
e2e_screen | grep -qF "Ethernet Monitoring Started/Cleared on" || e2e_fail "Alt+x ended the monitor"
e2e_leave_monitor
e2e_cleanup

# A paste is text: at the name prompt "HELLO", its line end ending the input; the "B" after
# it (F8's code, which empties the table) and a paste at the list do nothing.
e2e_start "$binary"
e2e_to_menu Space
e2e_keys Enter
e2e_wait_for "SELECT FUNCTION"
e2e_keys F2
e2e_wait_for "Station Address in Hex:"
e2e_keys -l "0000C0123456"
e2e_keys Enter
e2e_wait_for "Station Name (1 - 12 characters):"
e2e_keys -l "First"
e2e_keys Enter
e2e_wait_for "0000C0123456 First"
e2e_keys Enter
e2e_wait_for "Station Name (1 - 12 characters):"
e2e_tmux set-buffer "$(printf 'HELLO\nB')"
e2e_tmux paste-buffer -p
e2e_wait_for "0000C0123456 HELLO"
e2e_wait_for "Choose Name Using"
e2e_tmux set-buffer "B@"
e2e_tmux paste-buffer -p
sleep 0.5
e2e_screen | grep -qF "0000C0123456 HELLO" || e2e_fail "a paste acted as a command"
e2e_screen | grep -qF "Load what file" && e2e_fail "a paste acted as F6"
e2e_keys Escape
e2e_wait_for "Available Options"
e2e_quit_from_menu
e2e_cleanup

# A save that a signal ends (the file-size limit: SIGXFSZ) leaves no temporary file, and the
# terminal is given back.
e2e_new_dir
for i in $(seq 100 199); do printf '"0000C0000%03d","station %d"\r\n' "$i" "$i"; done > "$E2E_DIR/big.nam"
E2E_BEFORE="ulimit -f 2" e2e_start "$binary"
e2e_to_menu Space
e2e_keys Enter
e2e_wait_for "SELECT FUNCTION"
e2e_keys F6
e2e_wait_for "Load what file:"
e2e_keys -l big.nam
e2e_keys Enter
e2e_wait_for "0000C0000100 station 100"
e2e_keys F7
e2e_wait_for "Save to what file"
e2e_keys -l copy.nam
e2e_keys Enter
deadline=$((SECONDS + 10))
while [ ! -s "$E2E_STATUS" ] && [ $SECONDS -le $deadline ]; do sleep 0.1; done
[ "$(cat "$E2E_STATUS" 2>/dev/null)" = "$((128 + 25))" ] || e2e_fail "the save did not end by SIGXFSZ"
terminal_restored "SIGXFSZ"
left=$(cd "$E2E_DIR" && ls -A | grep -v -e '^big.nam$' -e '^sock$' -e '^status$' -e '^run.sh$')
[ -z "$left" ] || e2e_fail "left behind: $left"
e2e_cleanup

# A terminal made too small and then large enough again: the message, then the whole screen
# as it was, every cell of it drawn again (what the terminal already held was wiped by the
# message).
e2e_start "$binary"
e2e_to_menu Space
before=$(e2e_screen)
e2e_tmux resize-window -x 60 -y 20
e2e_wait_for "Quorvane needs a terminal of at least 80 x 25"
e2e_tmux resize-window -x 80 -y 25
e2e_wait_gone "Quorvane needs a terminal"
screen_is_before() { [ "$(e2e_screen)" = "$before" ]; }
wait_until 5 screen_is_before  # fails with the screen as it is: not drawn whole again
e2e_quit_from_menu
e2e_cleanup

e2e_pass "terminal"
