#!/usr/bin/env bash
# The command line of the real binary: help and version on stdout, the interface list, and for
# every fault one line and the usage on stderr with exit code 2, nothing on stdout and the
# terminal never taken.
source "$(dirname "$0")/lib.sh"
binary=$(readlink -f "$1")
out="$E2E_DIR/stdout"
err="$E2E_DIR/stderr"

# run ARGS...: the binary with no terminal; sets $rc, leaves stdout and stderr in files.
run() {
    "$binary" "$@" >"$out" 2>"$err" </dev/null
    rc=$?
}

has_escape() { LC_ALL=C grep -q $'\x1b' "$1"; }

for flag in -h --help; do
    run $flag
    [ $rc = 0 ] || e2e_fail "$flag: exit code $rc"
    [ -s "$err" ] && e2e_fail "$flag: wrote to stderr: $(cat "$err")"
    head -n 1 "$out" | grep -qx "Usage: quorvane \[-i IFACE | -r FILE\] \[options\] \[filter expression\]" ||
        e2e_fail "$flag: no usage line"
    grep -q -- "--metrics-file PATH" "$out" || e2e_fail "$flag: options missing from the usage"
    has_escape "$out" && e2e_fail "$flag: escape sequence on stdout"
done
usage=$(cat "$out")

for flag in -V --version; do
    run $flag
    [ $rc = 0 ] || e2e_fail "$flag: exit code $rc"
    [ "$(cat "$out")" = "Quorvane 1.0" ] || e2e_fail "$flag: printed '$(cat "$out")'"
    [ -s "$err" ] && e2e_fail "$flag: wrote to stderr"
done

run -D
[ $rc = 0 ] || e2e_fail "-D: exit code $rc: $(cat "$err")"
grep -qw "lo" "$out" || e2e_fail "-D: the loopback interface is not listed"
[ -s "$err" ] && e2e_fail "-D: wrote to stderr"

# Help that cannot be written is a failure, not a silent success.
"$binary" --help >/dev/full 2>"$err"
rc=$?
[ $rc = 1 ] || e2e_fail "help to a full device: exit code $rc"
grep -qx "quorvane: cannot write to standard output" "$err" || e2e_fail "help to a full device: $(cat "$err")"

# refused MESSAGE ARGS...: exit code 2, the message as the first line of stderr and the usage
# after it, nothing on stdout.
refused() {
    local message=$1
    shift
    run "$@"
    local what="quorvane $*"
    [ $rc = 2 ] || e2e_fail "$what: exit code $rc"
    [ -s "$out" ] && e2e_fail "$what: wrote to stdout: $(cat -v "$out")"
    has_escape "$err" && e2e_fail "$what: escape sequence on stderr"
    [ "$(head -n 1 "$err")" = "quorvane: $message" ] || e2e_fail "$what: said '$(head -n 1 "$err")'"
    [ "$(tail -n +2 "$err")" = "$usage" ] || e2e_fail "$what: the usage does not follow the message"
}

refused "unknown option -x" -x
refused "unknown option --bogus" --bogus=1
refused "ambiguous option --no (--no-promiscuous, --no-vendors)" --no
refused "option -i needs a value" -i
refused "option --help takes no value" --help=yes
refused "-i cannot be used with -r" -r capture.pcap -i eth0
refused "-f needs -i or -r" -f "ether broadcast"
refused "-B needs -i" -B 64
refused "-p cannot be used with -r" -r capture.pcap -p
refused "--speed needs -r" --speed 2
refused "--topspeed needs -r" -i eth0 --topspeed
refused "--speed cannot be used with --topspeed" -r capture.pcap --speed 2 --topspeed
refused "-B wants a size in KiB from 1 to 1048576, not '0'" -i eth0 -B 0
refused "--link-speed wants Mbit/s from 1 to 10000000, not 'fast'" -i eth0 --link-speed fast
refused "--speed wants a factor from 0.001 to 1000000, not 'nan'" -r capture.pcap --speed nan
refused "--metrics-file wants a file name ending in .prom, not 'q.txt'" --metrics-file q.txt
refused "--metrics-file wants a file name ending in .prom, not '\\x1b[2Jq'" --metrics-file $'\x1b[2Jq'
refused "a filter expression ('eth0') needs -i or -r" eth0
refused "filter given twice: with -f and as 'port 80'" -i eth0 -f tcp port 80
refused "-i given more than once" -i eth0 -i eth1

# On a real terminal: a refusal is written before the terminal would be taken, so not one
# escape sequence reaches it. The program waits for a flag file, so that everything it writes
# to the pane is recorded from its first byte.
wrapper="$E2E_DIR/refused.sh"
cat >"$wrapper" <<EOF
#!/bin/sh
while [ ! -e '$E2E_DIR/go' ]; do sleep 0.05; done
exec '$binary' --interface eth0 --read capture.pcap
EOF
chmod +x "$wrapper"
e2e_start "$wrapper"
e2e_tmux pipe-pane -o "cat > '$E2E_DIR/pane'"
touch "$E2E_DIR/go"
e2e_wait_status 2
e2e_wait_for "quorvane: --read cannot be used with --interface"
[ "$(e2e_row 1 | sed 's/ *$//')" = "quorvane: --read cannot be used with --interface" ] ||
    e2e_fail "the message is not the first line on the terminal"
e2e_wait_for "Exit status: 0 done"
sleep 0.2
grep -qF "quorvane: --read cannot" "$E2E_DIR/pane" || e2e_fail "the pane's output was not recorded"
has_escape "$E2E_DIR/pane" && e2e_fail "escape sequences reached the terminal: $(cat -v "$E2E_DIR/pane")"
[ "$(e2e_tmux display-message -p '#{alternate_on}')" = "0" ] || e2e_fail "alternate screen on"
e2e_cleanup

# An accepted line starts the program as before: the metrics file goes with the synthetic source.
e2e_new_dir
wrapper="$E2E_DIR/accepted.sh"
cat >"$wrapper" <<EOF
#!/bin/sh
exec '$binary' --metrics-file '$E2E_DIR/quorvane.prom'
EOF
chmod +x "$wrapper"
e2e_start "$wrapper"
e2e_to_menu
e2e_quit_from_menu
e2e_cleanup

e2e_pass "command line"
