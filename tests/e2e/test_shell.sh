#!/usr/bin/env bash
# Start, a key ends the splash and is swallowed, the menu, Quit: exit code 0, the exit line on
# the terminal, and the terminal restored. Then the refusals and the signal paths.
source "$(dirname "$0")/lib.sh"
binary=$1

# A key during the splash ends it and is swallowed: "q" must not quit.
e2e_start "$binary"
e2e_wait_for "K e l m a r t h"
e2e_keys q
e2e_wait_for "Available Options"
e2e_wait_for "Quit to DOS"
e2e_screen | grep -qF "Quorvane Release 1.0" || e2e_fail "no title band"
e2e_screen | grep -qF "╔═══════════════════════╗" || e2e_fail "no menu frame"
sleep 0.3
[ -s "$E2E_STATUS" ] && e2e_fail "the splash key reached the menu"
# Unknown keys change nothing; Down twice and Enter picks Quit.
e2e_keys Escape
e2e_keys x Down Down Enter
e2e_wait_status 0
e2e_wait_for "Exit from Quorvane"
# The program's screen is gone: the terminal shows its own screen with the exit line.
e2e_screen | grep -qF "Available Options" && e2e_fail "the menu was left on the terminal"
[ "$(e2e_tmux display-message -p '#{alternate_on}')" = "0" ] || e2e_fail "alternate screen still on"
[ "$(e2e_tmux display-message -p '#{cursor_flag}')" = "1" ] || e2e_fail "cursor left hidden"
e2e_cleanup

# Too small a terminal: refused with a message naming both sizes, exit code 1.
E2E_COLS=60 E2E_ROWS=20 e2e_start "$binary"
e2e_wait_status 1
e2e_wait_for "at least 80 x 25; this one is 60 x 20"
e2e_cleanup

# An unknown terminal type: a clear message, exit code 1.
E2E_TERM=no-such-terminal e2e_start "$binary"
e2e_wait_status 1
e2e_wait_for "cannot use this terminal (TERM=no-such-terminal)"
e2e_cleanup

# SIGTERM and SIGHUP give the terminal back in a usable state.
for sig in TERM HUP; do
    e2e_start "$binary"
    e2e_wait_for "Available Options"
    pid=$(e2e_pid)
    [ -n "$pid" ] || e2e_fail "no process"
    kill -s $sig "$pid"
    deadline=$((SECONDS + 10))
    while [ ! -s "$E2E_STATUS" ] && [ $SECONDS -le $deadline ]; do sleep 0.1; done
    [ -s "$E2E_STATUS" ] || e2e_fail "SIG$sig did not end the program"
    [ "$(e2e_tmux display-message -p '#{alternate_on}')" = "0" ] || e2e_fail "SIG$sig: alternate screen left on"
    [ "$(e2e_tmux display-message -p '#{cursor_flag}')" = "1" ] || e2e_fail "SIG$sig: cursor left hidden"
    e2e_cleanup
done

e2e_pass "shell"
