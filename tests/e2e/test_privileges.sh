#!/usr/bin/env bash
# Privileges given up once the capture is open, read from /proc as a user would while Quorvane
# counts frames on a veth pair of its own: a copy given cap_net_raw+ep and run by nobody holds
# no capability in any of its threads; started as root through sudo (SUDO_UID and SUDO_GID
# set) it runs as the user who ran sudo, and the names file it saves is that user's; -Z nobody
# likewise, with its metrics file. Files the user may not write are refused at the start.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/capture_lib.sh"
binary=$(readlink -f "$1")
export LC_ALL=C.UTF-8

# --- What the program is expected to show and leave --------------------------------------
EXPECT_MENU="Available Options"
EXPECT_NAMES_SCREEN="Choose Name Using"
EXPECT_SAVE_PROMPT="Save to what file (press Enter for NAMES.EN):"
NOBODY=65534
NO_CAPS=0000000000000000
EXPECT_MIN_THREADS=2  # the main one and the presenter, the tick thread too while monitoring
# -------------------------------------------------------------------------------------------

netns_require_root_or_skip
id nobody >/dev/null 2>&1 || netns_skip "no user nobody"
sender=$(capture_frame_sender "$binary") || exit 1
netns_make_pair

# A folder of nobody's own for the names and metrics files, and an empty ethers file.
home=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-priv.XXXXXX")
netns_at_exit "rm -rf '$home'"
chmod 755 "$home"
mkdir "$home/nobody"
chown "$NOBODY:$NOBODY" "$home/nobody"
: > "$home/empty.ethers"
chmod 644 "$home/empty.ethers"

# status_of PID FIELD: the field of every thread's status, one a line.
task_fields() {
    local t
    for t in /proc/"$1"/task/*; do sed -n "s/^$2:[[:space:]]*//p" "$t/status"; done
}
# no_capabilities PID [BOUNDING]: CapEff and CapPrm (and CapBnd) empty in every thread, and
# no-new-privileges on.
no_capabilities() {
    local pid=$1 field fields="CapEff CapPrm CapInh CapAmb" threads
    [ -n "${2:-}" ] && fields+=" CapBnd"
    threads=$(ls /proc/"$pid"/task | wc -l)
    [ "$threads" -ge "$EXPECT_MIN_THREADS" ] || e2e_fail "only $threads threads"
    for field in $fields; do
        [ "$(task_fields "$pid" "$field" | sort -u)" = "$NO_CAPS" ] ||
            e2e_fail "$field in the threads of $pid: $(task_fields "$pid" "$field" | tr '\n' ' ')"
    done
    [ "$(task_fields "$pid" NoNewPrivs | sort -u)" = 1 ] || e2e_fail "no-new-privileges is off"
}
# runs_as PID UID: real, effective, saved and file system user and group ids, every thread.
runs_as() {
    local ids="$2	$2	$2	$2"
    [ "$(task_fields "$1" Uid | sort -u)" = "$ids" ] ||
        e2e_fail "uids of $1: $(task_fields "$1" Uid | sort -u)"
    [ "$(task_fields "$1" Gid | sort -u)" = "$ids" ] ||
        e2e_fail "gids of $1: $(task_fields "$1" Gid | sort -u)"
}

# count_plan: the plan sent from va, and the monitor counting all of it.
count_plan() {
    netns_a "$sender" --iface va --plan "$(plan_sender_arg)" > /dev/null ||
        e2e_fail "frame_sender failed"
    wait_until 10 equals status_packets "$(plan_sum frames)"
}

# start_live CWD WRAPPER_LINE: the program on vb from a wrapper, in the monitor.
start_live() {
    cat > "$E2E_DIR/live.sh" <<RUN
#!/bin/sh
$2
RUN
    chmod +x "$E2E_DIR/live.sh"
    E2E_CWD=$1 e2e_start_monitor "$E2E_DIR/live.sh"
}

# --- A setcap'd copy run by nobody ---------------------------------------------------------
copy="$home/quorvane"
cp "$binary" "$copy"
chmod 755 "$copy"
if ! command -v setcap >/dev/null 2>&1 || ! setcap cap_net_raw+ep "$copy" 2>/dev/null; then
    skipped_setcap="no setcap, or a file system without capabilities"
else
    # LeakSanitizer cannot look at a process without CAP_SYS_PTRACE that file capabilities
    # made undumpable; the rest of the sanitizers stay on.
    start_live "$home/nobody" "exec ip netns exec '$NETNS_B' setpriv --reuid=$NOBODY --regid=$NOBODY --clear-groups --inh-caps=-all env ASAN_OPTIONS=detect_leaks=0 '$copy' -i vb --ethers '$home/empty.ethers' --no-vendors"
    pid=$(e2e_pid)
    [ -n "$pid" ] || e2e_fail "no process"
    count_plan
    no_capabilities "$pid"
    runs_as "$pid" "$NOBODY"
    e2e_quit_from_monitor
    e2e_cleanup
fi

# --- sudo: the user who ran it -------------------------------------------------------------
e2e_new_dir
start_live "$home/nobody" "exec env SUDO_UID=$NOBODY SUDO_GID=$NOBODY SUDO_USER=nobody ip netns exec '$NETNS_B' '$binary' -i vb --ethers '$home/empty.ethers' --no-vendors"
pid=$(e2e_pid)
count_plan
no_capabilities "$pid" bounding
runs_as "$pid" "$NOBODY"
# The names screen saves NAMES.EN in the working folder: the stations counted, nobody's file.
e2e_leave_monitor
e2e_keys a
e2e_wait_for "$EXPECT_NAMES_SCREEN"
e2e_keys F7
e2e_wait_for "$EXPECT_SAVE_PROMPT"
e2e_keys Enter
wait_until 5 test -s "$home/nobody/NAMES.EN"
[ "$(stat -c %u:%g "$home/nobody/NAMES.EN")" = "$NOBODY:$NOBODY" ] ||
    e2e_fail "NAMES.EN belongs to $(stat -c %U:%G "$home/nobody/NAMES.EN")"
[ "$(grep -c . "$home/nobody/NAMES.EN")" = "$(plan_sum stations)" ] ||
    e2e_fail "NAMES.EN: $(cat -v "$home/nobody/NAMES.EN")"
e2e_keys Escape
e2e_wait_for "$EXPECT_MENU"
e2e_quit_from_menu
e2e_cleanup
rm -f "$home/nobody/NAMES.EN"

# --- -Z nobody, with the metrics file ------------------------------------------------------
e2e_new_dir
metrics="$home/nobody/quorvane.prom"
start_live "$home/nobody" "exec ip netns exec '$NETNS_B' '$binary' -Z nobody -i vb --ethers '$home/empty.ethers' --no-vendors --metrics-file '$metrics'"
pid=$(e2e_pid)
count_plan
no_capabilities "$pid" bounding
runs_as "$pid" "$NOBODY"
wait_until 10 grep -q "^quorvane_packets_total{source=\"vb\"} $(plan_sum frames)\$" "$metrics"
[ "$(stat -c %u "$metrics")" = "$NOBODY" ] || e2e_fail "the metrics file belongs to $(stat -c %U "$metrics")"
e2e_quit_from_monitor
e2e_cleanup

# What the user may not write is refused at the start, as the user, before the terminal.
mkdir -m 700 "$home/rootonly"
e2e_new_dir
e2e_refused_early 1 "quorvane: $home/rootonly/q.prom: Permission denied" \
    ip netns exec "$NETNS_B" "$binary" -Z nobody -i vb --metrics-file "$home/rootonly/q.prom"
e2e_refused_early 1 "quorvane: -Z no-such-user-x: no such user" \
    "$binary" -Z no-such-user-x
e2e_refused_early 1 "quorvane: SUDO_UID=me is not a user id" \
    env SUDO_UID=me "$binary"
[ -z "$(ls -A "$home/rootonly")" ] || e2e_fail "left in rootonly: $(ls -A "$home/rootonly")"

if [ -n "${skipped_setcap:-}" ]; then
    echo "SKIPPED: the setcap'd copy: $skipped_setcap (the rest passed)"
    exit 77
fi
e2e_pass "privileges given up: setcap'd copy as nobody, sudo's user, -Z nobody"
