#!/usr/bin/env bash
# Text from outside that tries to drive the terminal (an OSC that retitles the window, ended by
# BEL; CSI sequences; a C1 CSI; bytes that are no UTF-8) given through every option that takes
# a name, and inside the files the program reads: standard error never carries one of its
# bytes raw (each is \xNN), and neither does the terminal while the program shows such names
# on its screen, where they are glyphs.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8

# --- The hostile text and what the program is expected to make of it ----------------------
OSC=$'\e]0;PWNED\a'
CSI=$'\e[2J\e[21t'
C1_CSI=$'\xc2\x9b21t'
NOT_UTF8=$'\xff\xfe'
HOSTILE="$OSC$CSI$C1_CSI$NOT_UTF8"
# As standard error writes it.
ESCAPED='\x1b]0;PWNED\x07\x1b[2J\x1b[21t\xc2\x9b21t\xff\xfe'
EXPECT_REFUSED=1
EXPECT_USAGE=2
EXPECT_TITLE=quorvane-e2e  # the pane's title, which the OSC would replace
# -------------------------------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-hostile.XXXXXX")
trap 'e2e_cleanup; rm -rf "$work"' EXIT
plan_write_pcap "$work/good.pcap"
# A capture of another link type (BSD loopback), and a file that is no capture at all.
printf '\xd4\xc3\xb2\xa1\x02\x00\x04\x00\0\0\0\0\0\0\0\0\xff\xff\0\0\0\0\0\0' > "$work/$HOSTILE.pcap"
printf 'no capture %s\n' "$HOSTILE" > "$work/$HOSTILE.txt"
mkfifo "$work/$HOSTILE.fifo"
mkdir "$work/$HOSTILE.prom"

# raw_control_bytes FILE: whether FILE holds a control byte other than a line end, a C1
# control in UTF-8, or bytes that are not UTF-8.
raw_control_bytes() {
    LC_ALL=C grep -qP '[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]' "$1" && return 0
    ! iconv -f UTF-8 -t UTF-8 "$1" > /dev/null 2>&1
}

# refused CODE TEXT ARGS...: the program, without a terminal, ends with CODE; its first line on
# standard error holds TEXT (the hostile part as \xNN), and no byte of it is raw.
refused() {
    local code=$1 text=$2 rc
    shift 2
    timeout 10 "$@" < /dev/null > "$work/out" 2> "$work/err"
    rc=$?
    local what="${*:2}"
    what=$(printf '%q' "$what")
    [ "$rc" = "$code" ] || e2e_fail "$what: exit code $rc: $(cat -v "$work/err")"
    raw_control_bytes "$work/err" && e2e_fail "$what: raw control bytes on stderr: $(cat -v "$work/err")"
    head -n 1 "$work/err" | grep -qF -- "$text" ||
        e2e_fail "$what: said '$(head -n 1 "$work/err" | cat -v)', not '$text'"
}

# Each option that takes a name, and the environment.
refused $EXPECT_REFUSED "$work/$ESCAPED.ethers: No such file or directory" \
    "$binary" -r "$work/good.pcap" --ethers "$work/$HOSTILE.ethers"
refused $EXPECT_REFUSED "$work/$ESCAPED.fifo: a FIFO, not a regular file" \
    "$binary" -r "$work/good.pcap" --ethers "$work/$HOSTILE.fifo"
refused $EXPECT_REFUSED "$work/$ESCAPED.csv: No such file or directory" \
    "$binary" -r "$work/good.pcap" --vendors "$work/$HOSTILE.csv"
refused $EXPECT_REFUSED "$work/$ESCAPED/q.prom: No such file or directory" \
    "$binary" --metrics-file "$work/$HOSTILE/q.prom"
refused $EXPECT_REFUSED "$work/$ESCAPED.prom: a directory, not a regular file" \
    "$binary" --metrics-file "$work/$HOSTILE.prom"
refused $EXPECT_REFUSED "$ESCAPED" "$binary" -r "$work/$HOSTILE.missing.pcap"
refused $EXPECT_REFUSED "$work/$ESCAPED.pcap: not an Ethernet capture" \
    "$binary" -r "$work/$HOSTILE.pcap"
refused $EXPECT_REFUSED "" "$binary" -r "$work/$HOSTILE.txt"
refused $EXPECT_REFUSED "$ESCAPED" "$binary" -i "$HOSTILE"
refused $EXPECT_REFUSED "" "$binary" -r "$work/good.pcap" -f "$HOSTILE"
refused $EXPECT_REFUSED "-Z $ESCAPED: no such user" "$binary" -Z "$HOSTILE"
refused $EXPECT_REFUSED "SUDO_UID=$ESCAPED is not a user id" env SUDO_UID="$HOSTILE" "$binary"
refused $EXPECT_USAGE "not '$ESCAPED'" "$binary" --metrics-file "$HOSTILE"
refused $EXPECT_USAGE "unknown option --$ESCAPED" "$binary" "--$HOSTILE"
refused $EXPECT_USAGE "a filter expression ('$ESCAPED') needs -i or -r" "$binary" "$HOSTILE"

# On the screen: a replayed file of that name, names with those bytes from an ethers file that
# also has bad lines, a names file of them loaded on the names screen, and the message after
# the exit. The pane's raw output is recorded from the program's first byte.
cp "$work/good.pcap" "$work/$HOSTILE.cap.pcap"
{
    printf '02:00:00:00:00:01 %s\n' "$OSC"
    printf '02:00:00:00:00:02 x%s\n' "$C1_CSI"
    printf '%s bad line\n' "$CSI"
} > "$work/$HOSTILE.ethers"
printf '"0000C0123456","%s"\r\n%s\r\n' "$OSC" "$CSI$NOT_UTF8" > "$work/NAMES.EN"
cat > "$E2E_DIR/hostile.sh" <<RUN
#!/bin/sh
while [ ! -e '$E2E_DIR/go' ]; do sleep 0.05; done
printf '\\033]2;$EXPECT_TITLE\\007'
exec '$binary' -r '$work/$HOSTILE.cap.pcap' --topspeed --ethers '$work/$HOSTILE.ethers' --no-vendors
RUN
chmod +x "$E2E_DIR/hostile.sh"
E2E_CWD=$work e2e_start "$E2E_DIR/hostile.sh"
e2e_tmux pipe-pane -o "cat > '$E2E_DIR/pane'"
touch "$E2E_DIR/go"
e2e_to_menu
e2e_enter_monitor
wait_until 10 equals status_packets "$(plan_sum frames)"
# ESC is ← and BEL • in the screen's font: the names are there, harmless.
e2e_screen | grep -qF "←]0;PWNED•" || e2e_keys F2
e2e_wait_for "←]0;PWNED•"
e2e_leave_monitor
e2e_keys a
e2e_wait_for "Choose Name Using"
e2e_keys F6
e2e_wait_for "Load what file"
e2e_keys -l NAMES.EN
e2e_keys Enter
e2e_wait_for "BAD INPUT ENCOUNTERED: ←[2J←[21t"
e2e_keys Escape
e2e_wait_for "Available Options"
e2e_quit_from_menu
e2e_wait_for "not an ethers line"
sleep 0.3
[ -s "$E2E_DIR/pane" ] || e2e_fail "the pane's output was not recorded"
# The bad line is told before the terminal is taken, its file's name made printable.
grep -qaE -- "quorvane: $(printf '%s' "$work/$ESCAPED.ethers" | sed 's/[][\\.*^$]/\\&/g'):[0-9]+: not an ethers line" "$E2E_DIR/pane" ||
    e2e_fail "the bad line's message: $(grep -a 'ethers line' "$E2E_DIR/pane" | cat -v)"
for raw in "PWNED"$'\a' $'\e[21t' "$C1_CSI" "$NOT_UTF8"; do
    LC_ALL=C grep -qaF -- "$raw" "$E2E_DIR/pane" &&
        e2e_fail "$(printf '%q' "$raw") reached the terminal raw"
done
[ "$(e2e_tmux display-message -p '#{pane_title}')" = "$EXPECT_TITLE" ] ||
    e2e_fail "the window title became '$(e2e_tmux display-message -p '#{pane_title}')'"
e2e_pass "hostile names and file contents reach neither standard error nor the terminal raw"
