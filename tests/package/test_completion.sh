#!/usr/bin/env bash
# The bash completion of contrib/bash-completion/quorvane, driven as bash drives it: the file
# sourced, COMP_WORDS and COMP_CWORD set, the function called, COMPREPLY read. Every case runs
# twice, with bash-completion loaded (as it is when it loads the file itself) and without.
#
#   test_completion.sh QUORVANE_BINARY
set -u
binary=$(readlink -f "${1:?usage: test_completion.sh QUORVANE_BINARY}")
here=$(cd "$(dirname "$0")" && pwd)
completion=$here/../../contrib/bash-completion/quorvane
bash_completion=/usr/share/bash-completion/bash_completion

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Files to complete: captures in either case, one with a blank, and others.
files=$work/files
mkdir -p "$files/sub.d"
touch "$files/a.pcap" "$files/b.PCAPNG" "$files/c.cap" "$files/with blank.pcap" \
    "$files/notes.txt" "$files/old.prom" "$files/ethers"
# Programs that say of the options newer than the completion, and of none; one that lists
# interfaces the kernel does not have.
printf '#!/bin/sh\necho "  -i IFACE"\n' > "$work/plain"
printf '#!/bin/sh\necho "      --capture kernel|pcap"; echo "      --headless"\n' > "$work/newer"
printf '#!/bin/sh\n[ "$1" = -D ] && printf "1.qvstub0 (a stub) [Up]\\n2.qvstub1 [Down]\\n"\n' \
    > "$work/lister"
chmod +x "$work/plain" "$work/newer" "$work/lister"

# complete_words MODE PROGRAM LINE: COMPREPLY, sorted, one a line, for the cursor at the end
# of LINE (its words split at blanks, and at "=" as bash splits them).
complete_words() {
    local mode=$1 program=$2 line=$3
    bash --norc --noprofile -s "$mode" "$program" "$line" <<'SCRIPT'
mode=$1 program=$2 line=$3
[ "$mode" = bash-completion ] && source "$BASH_COMPLETION_SCRIPT"
source "$COMPLETION_FILE"
words=("$program")
read -ra typed <<< "$line"
[[ $line == *" " ]] && typed+=("")
for word in "${typed[@]}"; do
    if [[ $word == --*=* ]]; then
        words+=("${word%%=*}" "=" "${word#*=}")
        [ -z "${word#*=}" ] && unset 'words[-1]'
    else
        words+=("$word")
    fi
done
COMP_WORDS=("${words[@]}")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="$program $line"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
_quorvane
printf '%s\n' "${COMPREPLY[@]}" | sort
SCRIPT
}
export COMPLETION_FILE=$completion BASH_COMPLETION_SCRIPT=$bash_completion

modes=(plain)
if [ -r "$bash_completion" ]; then
    modes+=(bash-completion)
else
    echo "note: no $bash_completion (package bash-completion): its half is left out"
fi

# expect MODE NAME PROGRAM LINE EXPECTED...: COMPREPLY is exactly EXPECTED (any order).
expect() {
    local mode=$1 name=$2 program=$3 line=$4
    shift 4
    local got want
    got=$(complete_words "$mode" "$program" "$line")
    want=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
    [ "$got" = "$want" ] ||
        fail "$mode: $name ('quorvane $line'): got [$(echo $got)], want [$(echo $want)]"
}
# expect_has MODE NAME PROGRAM LINE WORD: COMPREPLY holds WORD.
expect_has() {
    local got
    got=$(complete_words "$1" "$3" "$4")
    grep -qxF -- "$5" <<< "$got" || fail "$1: $2 ('quorvane $4'): no $5 in [$(echo $got)]"
}

all_options=(-i --interface -r --read -f --filter -B --buffer-size -p --no-promiscuous
    --link-speed --speed --topspeed --ethers --vendors --no-vendors --metrics-file --capture
    --headless -Z --relinquish-privileges -D --list-interfaces -h --help -V --version
    --metrics-listen --metrics-stations)
captures=("$files/a.pcap" "$files/b.PCAPNG" "$files/c.cap" "$files/with blank.pcap" "$files/sub.d")
every_file=("${captures[@]}" "$files/notes.txt" "$files/old.prom" "$files/ethers")

for mode in "${modes[@]}"; do
    # Options: each of the program's, abbreviations completed, the newer ones only once the
    # program tells of them.
    expect "$mode" "every option" "$binary" "-" "${all_options[@]}"
    expect "$mode" "an option" "$binary" "--metrics-f" --metrics-file
    expect "$mode" "options sharing a start" "$binary" "--met" --metrics-file --metrics-listen \
        --metrics-stations
    expect "$mode" "no value offered" "$binary" "--metrics-listen "
    expect "$mode" "options sharing a start" "$binary" "--no-" --no-promiscuous --no-vendors
    expect "$mode" "options after a value" "$binary" "-i lo --top" --topspeed
    expect "$mode" "an option the program lacks" "$work/plain" "--cap"
    expect "$mode" "an option the program has" "$work/newer" "--cap" --capture
    expect "$mode" "values of --capture" "$binary" "--capture " kernel pcap
    expect "$mode" "values of --capture, abbreviated" "$binary" "--capt p" pcap
    expect "$mode" "an option after --capture's value" "$binary" "--capture pcap --top" --topspeed
    expect "$mode" "-Z, which the program lacks" "$work/plain" "-Z"
    expect "$mode" "the user to become" "$binary" "-Z nobod" nobody
    expect "$mode" "the user to become, long" "$binary" "--relinquish-privileges=nobod" nobody
    expect "$mode" "an option after -Z's value" "$binary" "-Z nobody --top" --topspeed

    # Interfaces: what -D lists (lo is always there), in each spelling of -i; the kernel's
    # list when the program cannot say.
    expect_has "$mode" "an interface" "$binary" "-i l" lo
    expect_has "$mode" "an interface after --interface=" "$binary" "--interface=l" lo
    expect_has "$mode" "an interface after grouped options" "$binary" "-pi l" lo
    expect_has "$mode" "an interface after an abbreviation" "$binary" "--inter l" lo
    expect "$mode" "the interfaces -D lists" "$work/lister" "-i qv" qvstub0 qvstub1
    expect_has "$mode" "an interface without the program" "$work/missing" "-i l" lo
    expect "$mode" "no interface but those listed" "$binary" "-i no-such-"

    # Files: captures and directories for -r, .prom for --metrics-file, any for the names.
    expect "$mode" "capture files" "$binary" "-r $files/" "${captures[@]}"
    expect "$mode" "capture files after --read=" "$binary" "--read=$files/" "${captures[@]}"
    expect "$mode" "a capture file" "$binary" "-r $files/a" "$files/a.pcap"
    expect "$mode" "metrics files" "$binary" "--metrics-file $files/" "$files/old.prom" "$files/sub.d"
    expect "$mode" "an ethers file" "$binary" "--ethers $files/" "${every_file[@]}"
    expect "$mode" "a vendors file" "$binary" "--vendors $files/e" "$files/ethers"

    # Values of their own and the filter expression: nothing to offer.
    expect "$mode" "a buffer size" "$binary" "-B "
    expect "$mode" "a filter option's value" "$binary" "-i lo -f "
    expect "$mode" "the filter expression" "$binary" "-i lo not -"
    expect "$mode" "after --" "$binary" "-i lo -- -"
done

if [ "$failures" -gt 0 ]; then
    echo "FAIL: $failures completion cases" >&2
    exit 1
fi
echo "PASS: the completion of options, interfaces and files (${modes[*]})"
