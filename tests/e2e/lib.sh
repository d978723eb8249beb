# Shared helpers for the end-to-end tests: run the real binary in a private tmux server, type
# at it and read its screen back, as a user would.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_start "$1"                # binary; E2E_COLS, E2E_ROWS, E2E_TERM, E2E_ENV, E2E_CWD,
#                                 # E2E_STDIN (input from elsewhere), E2E_BEFORE (shell commands)
#   e2e_wait_for "Available Options"
#   e2e_keys q
#   e2e_wait_status 0
# or, through the menu:
#   e2e_start_monitor "$1"        # splash, menu, "Monitor Traffic"
#   e2e_status_field Pkts         # a figure of the status line
#   e2e_quit_from_monitor
# The server is always killed when the script ends.
# An ethers file with no names in it (a device such as /dev/null is refused as one).
E2E_EMPTY_ETHERS="$(cd "$(dirname "${BASH_SOURCE[0]}")/../fixtures" && pwd)/empty.ethers"

set -u

# The program's texts the menu helpers wait for. A test may set its own, before or after
# sourcing this.
: "${EXPECT_SPLASH:=K e l m a r t h}"
: "${EXPECT_MENU:=Available Options}"
: "${EXPECT_MONITOR:=Ethernet Monitoring Started/Cleared on}"  # the monitor's heading, row 1
: "${EXPECT_LEGEND:=F2-Stn ID  F3-Sort Stn}"                     # the start of its key legend
: "${EXPECT_EXIT_TEXT:=Exit from Quorvane}"
: "${EXPECT_STATUS_ROW:=23}"

E2E_DIR=
E2E_SOCK=
E2E_STATUS=

e2e_new_dir() {
    E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-e2e.XXXXXX")
    E2E_SOCK="$E2E_DIR/sock"
    E2E_STATUS="$E2E_DIR/status"
}
e2e_new_dir

# Ends this test's tmux server and removes its folder; the next e2e_start makes a new one.
e2e_cleanup() {
    [ -n "$E2E_SOCK" ] && tmux -S "$E2E_SOCK" kill-server >/dev/null 2>&1
    [ -n "$E2E_DIR" ] && rm -rf "$E2E_DIR"
    E2E_DIR= E2E_SOCK= E2E_STATUS=
}
trap e2e_cleanup EXIT

e2e_tmux() { tmux -S "$E2E_SOCK" "$@"; }

e2e_screen() { e2e_tmux capture-pane -p -N "$@"; }

e2e_fail() {
    echo "FAIL: $*" >&2
    echo "--- screen ---" >&2
    e2e_screen >&2 2>/dev/null
    for f in "$E2E_DIR"/sanitizer.*; do [ -f "$f" ] && cat "$f" >&2; done
    exit 1
}

# e2e_start BINARY: starts it in an 80 x 25 pane (E2E_COLS x E2E_ROWS) with TERM=E2E_TERM.
e2e_start() {
    [ -n "$E2E_DIR" ] || e2e_new_dir
    local binary
    binary=$(readlink -f "$1")
    local cols=${E2E_COLS:-80} rows=${E2E_ROWS:-25} term=${E2E_TERM:-tmux-256color}
    local cwd=${E2E_CWD:-$E2E_DIR}
    # The pane's shell records the exit status, then keeps the pane (and what the program left
    # on it) for the test to read.
    local input=
    [ -n "${E2E_STDIN:-}" ] && input="< '$E2E_STDIN'"
    cat > "$E2E_DIR/run.sh" <<RUN
cd '$cwd' || exit 99
${E2E_BEFORE:-}
env TERM='$term' $(e2e_sanitizer_env) ${E2E_ENV:-} '$binary' $input
echo \$? > '$E2E_STATUS'
exec sleep 3600
RUN
    e2e_tmux -f /dev/null new-session -d -x "$cols" -y "$rows" "sh '$E2E_DIR/run.sh'" ||
        e2e_fail "tmux did not start"
    e2e_tmux set-option -g escape-time 0 >/dev/null
}

e2e_sanitizer_env() {
    echo "ASAN_OPTIONS='log_path=$E2E_DIR/sanitizer' UBSAN_OPTIONS='log_path=$E2E_DIR/sanitizer'"
}

# e2e_start_shell: an interactive bash with job control in the pane, prompt "$ ", to type
# commands at (e2e_run_in_shell).
e2e_start_shell() {
    [ -n "$E2E_DIR" ] || e2e_new_dir
    e2e_tmux -f /dev/null new-session -d -x "${E2E_COLS:-80}" -y "${E2E_ROWS:-25}" \
        "cd '$E2E_DIR' && env PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i" ||
        e2e_fail "tmux did not start"
    e2e_tmux set-option -g escape-time 0 >/dev/null
    e2e_wait_for '$'
}

# e2e_run_in_shell BINARY: types the command that runs it (E2E_TERM) as a job of that shell.
e2e_run_in_shell() {
    local binary
    binary=$(readlink -f "$1")
    e2e_keys -l "clear; env TERM='${E2E_TERM:-tmux-256color}' $(e2e_sanitizer_env) '$binary'"
    e2e_keys Enter
}

# e2e_keys KEY...: tmux key names (F6, Escape, Enter, Up) or literal text with -l.
e2e_keys() { e2e_tmux send-keys "$@"; }

# e2e_wait_for TEXT [SECONDS]: polls the screen until TEXT shows.
e2e_wait_for() {
    local text=$1 limit=${2:-10}
    local deadline=$((SECONDS + limit))
    while [ $SECONDS -le $deadline ]; do
        e2e_screen -J 2>/dev/null | grep -qF -- "$text" && return 0
        sleep 0.1
    done
    e2e_fail "'$text' did not show within ${limit}s"
}

# e2e_refused_early CODE PREFIX CMD...: CMD, run with no terminal at all (one taken first would
# end it with another message), ends with exit code CODE before it takes one: nothing on
# standard output, and one line on standard error that starts with PREFIX.
e2e_refused_early() {
    local code=$1 prefix=$2 rc
    shift 2
    local what="${*:2}" out="$E2E_DIR/refused.out" err="$E2E_DIR/refused.err"
    timeout 10 "$@" < /dev/null > "$out" 2> "$err"
    rc=$?
    [ "$rc" = "$code" ] || e2e_fail "$what exited $rc"
    [ -s "$out" ] && e2e_fail "$what wrote to stdout: $(cat -v "$out")"
    [ "$(wc -l < "$err")" = 1 ] && [[ $(cat "$err") == "$prefix"* ]] ||
        e2e_fail "$what said: $(cat -v "$err")"
}

# wait_until SECONDS CONDITION...: polls a shell condition with a deadline.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    while [ $SECONDS -le $deadline ]; do
        "$@" 2>/dev/null && return 0
        sleep 0.1
    done
    e2e_fail "not within ${limit}s: $*"
}

# e2e_wait_gone TEXT [SECONDS]: polls until TEXT is no longer on the screen.
e2e_wait_gone() {
    local text=$1 limit=${2:-10}
    local deadline=$((SECONDS + limit))
    while [ $SECONDS -le $deadline ]; do
        e2e_screen 2>/dev/null | grep -qF -- "$text" || return 0
        sleep 0.1
    done
    e2e_fail "'$text' was still there after ${limit}s"
}

# e2e_row N: the text of screen row N (from 1).
e2e_row() { e2e_screen | sed -n "${1}p"; }

# e2e_wait_status EXPECTED [SECONDS]: waits for the program to end with that exit status.
e2e_wait_status() {
    local expected=$1 limit=${2:-10}
    local deadline=$((SECONDS + limit))
    while [ $SECONDS -le $deadline ]; do
        if [ -s "$E2E_STATUS" ]; then
            local got
            got=$(cat "$E2E_STATUS")
            [ "$got" = "$expected" ] || e2e_fail "exit status $got, expected $expected"
            e2e_no_sanitizer_reports
            return 0
        fi
        sleep 0.1
    done
    e2e_fail "the program did not end within ${limit}s"
}

e2e_no_sanitizer_reports() {
    for f in "$E2E_DIR"/sanitizer.*; do
        [ -f "$f" ] && e2e_fail "sanitizer report: $f"
    done
    return 0
}

# e2e_pid: the program's process id (the child of the pane's shell).
e2e_pid() {
    local shell
    shell=$(e2e_tmux display-message -p '#{pane_pid}')
    pgrep -P "$shell" | head -n 1
}

# --- Through the menu ---------------------------------------------------------------------

# e2e_to_menu [KEY]: from the splash, which KEY (Enter unless given) ends, to the main menu.
e2e_to_menu() {
    e2e_wait_for "$EXPECT_SPLASH"
    e2e_keys "${1:-Enter}"
    e2e_wait_for "$EXPECT_MENU"
}

# e2e_enter_monitor: from the menu, "Monitor Traffic" (M), to the monitor's heading and its key
# legend.
e2e_enter_monitor() {
    e2e_keys m
    e2e_wait_for "$EXPECT_MONITOR"
    e2e_wait_for "$EXPECT_LEGEND"
}

# e2e_start_monitor BINARY: starts it (as e2e_start) and goes through the splash and the menu
# into the monitor.
e2e_start_monitor() {
    e2e_start "$1"
    e2e_to_menu Enter
    e2e_enter_monitor
}

# e2e_start_monitor_noticed BINARY: as e2e_start_monitor, but waits for the key legend alone: a
# replay at top speed may put its notice (a read error, frames left out) over the heading
# before the screen is first read.
e2e_start_monitor_noticed() {
    e2e_start "$1"
    e2e_to_menu Enter
    e2e_keys m
    e2e_wait_for "$EXPECT_LEGEND"
}

# e2e_leave_monitor: Esc from the monitor back to the menu. The pause keeps the Esc apart from
# the key before it, which could otherwise read as Alt and that key.
e2e_leave_monitor() {
    sleep 0.2
    e2e_keys Escape
    e2e_wait_for "$EXPECT_MENU"
}

# e2e_quit_from_menu: Q, exit code 0, and the program's goodbye on the restored terminal.
e2e_quit_from_menu() {
    e2e_keys q
    e2e_wait_status 0
    e2e_wait_for "$EXPECT_EXIT_TEXT"
}

# e2e_quit_from_monitor: both of the above.
e2e_quit_from_monitor() {
    e2e_leave_monitor
    e2e_quit_from_menu
}

# --- The monitor's status line ------------------------------------------------------------

# Each field's first column and width on the status row, as the monitor screen writes them:
# stations, packets, kilobytes, broadcasts, packets per second and its peak, CRC errors,
# alignment errors, fragments, and the elapsed clock (its box is labelled "Elasped").
declare -gA E2E_STATUS_FIELDS=(
    [Stns]="2 4" [Pkts]="8 9" [KB]="17 9" [Bcst]="28 6" [Pkt/s]="36 5" [Peak]="41 6"
    [CRC]="49 5" [Align]="55 5" [Frag]="61 5" [Elasped]="72 8"
)

# e2e_status_field NAME: what the status line shows in field NAME (a key of
# E2E_STATUS_FIELDS), without its blanks: "1234", "12k", or "00:01:05" for Elasped.
e2e_status_field() {
    local LC_ALL=C.UTF-8  # the row's box lines are several bytes each: count characters
    local at=${E2E_STATUS_FIELDS[$1]:-} line
    [ -n "$at" ] || e2e_fail "no status field '$1'"
    line=$(e2e_row "$EXPECT_STATUS_ROW")
    line=${line:$((${at% *} - 1)):${at#* }}
    echo "${line// /}"
}

# e2e_pass MESSAGE: the closing line.
e2e_pass() { echo "PASS: $*"; }

# e2e_finish MESSAGE: the end of a test that may have skipped parts of itself (named in the
# array skipped): "SKIPPED" and exit 77 when it did, never a pass; else PASS: MESSAGE.
e2e_finish() {
    if [ ${#skipped[@]} -gt 0 ]; then
        printf 'SKIPPED: %s\n' "${skipped[@]}"
        echo "(the other checks passed)"
        exit 77
    fi
    e2e_pass "$*"
    exit 0
}
