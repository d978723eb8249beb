# Shared by the capture end-to-end tests (live and replay): the plan of frames they send or
# write, the monitor's status line and grid read back from the screen, and a probe for
# whether the binary has a given option yet. Sourced after lib.sh.

# One line per station: source address (12 hex digits), frames, frame size, broadcast (1)
# or unicast (0). Sizes are bytes as captured (no FCS); the largest is a full 1514.
CAPTURE_PLAN=(
    "020000000001 10 64 0"
    "020000000002 25 64 1"
    "02000000000A 7 1514 0"
    "0200000000FF 3 200 1"
)

# plan_sender_arg: the plan as frame_sender's --plan.
plan_sender_arg() {
    local line src n size bcast out=
    for line in "${CAPTURE_PLAN[@]}"; do
        read -r src n size bcast <<< "$line"
        out+="${out:+,}${src}x${n}/${size}"
        [ "$bcast" = 1 ] && out+="@bcast"
    done
    echo "$out"
}

plan_sum() {  # plan_sum FIELD: frames | bytes | broadcasts | stations
    local line src n size bcast total=0
    for line in "${CAPTURE_PLAN[@]}"; do
        read -r src n size bcast <<< "$line"
        case $1 in
            frames) total=$((total + n)) ;;
            bytes) total=$((total + n * (size + ${EXPECT_FRAME_OVERHEAD:-0}))) ;;
            broadcasts) [ "$bcast" = 1 ] && total=$((total + n)) ;;
            stations) total=$((total + 1)) ;;
        esac
    done
    echo "$total"
}

_le32() {
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
        $((($1 >> 16) & 255)) $((($1 >> 24) & 255))
}
_mac_escapes() {
    local hex=$1 i out=
    for i in 0 2 4 6 8 10; do out+="\\x${hex:$i:2}"; done
    echo "$out"
}

# plan_write_pcap FILE: the plan as a pcap file, frames a millisecond apart, in plan order.
plan_write_pcap() {
    local file=$1 line src n size bcast k t=0 dest
    {
        # Little-endian header: magic, version 2.4, zone 0, sigfigs 0, snaplen 65535, Ethernet.
        printf "\\xd4\\xc3\\xb2\\xa1\\x02\\x00\\x04\\x00$(_le32 0)$(_le32 0)$(_le32 65535)$(_le32 1)"
        for line in "${CAPTURE_PLAN[@]}"; do
            read -r src n size bcast <<< "$line"
            dest=020001000001
            [ "$bcast" = 1 ] && dest=FFFFFFFFFFFF
            for ((k = 0; k < n; k++)); do
                t=$((t + 1000))
                printf "$(_le32 $((1700000000 + t / 1000000)))$(_le32 $((t % 1000000)))"
                printf "$(_le32 "$size")$(_le32 "$size")"
                printf "$(_mac_escapes $dest)$(_mac_escapes "$src")\\x88\\xb5"
                head -c $((size - 14)) /dev/zero
            done
        done
    } > "$file"
}

# The status line's figures, as commands for equals and wait_until.
status_stations() { e2e_status_field Stns; }
status_packets() { e2e_status_field Pkts; }
status_kbytes() { e2e_status_field KB; }
status_broadcasts() { e2e_status_field Bcst; }

# grid_count IDENT: the counter the grid shows next to the station identifier IDENT.
grid_count() {
    local found pattern
    pattern=$(printf '%s' "$1" | sed 's/[][\\.*^$?+(){}|/]/\\&/g')
    found=$(e2e_screen | grep -oE -- "$pattern *[0-9]+" | head -n 1)
    found=${found#"$1"}
    echo "${found// /}"
}

equals() { [ "$("$1")" = "$2" ]; }
grid_equals() { [ "$(grid_count "$1")" = "$2" ]; }

# capture_option_known BINARY OPTION VALUE: whether the binary knows OPTION yet. It opens its
# source before it takes the terminal, so a bad VALUE is named on stderr at once, without one.
capture_option_known() {
    timeout 10 "$1" "$2" "$3" < /dev/null 2>&1 > /dev/null | grep -qF -- "$3"
}

# capture_frame_sender BINARY: frame_sender from the build (FRAME_SENDER, set by ctest, or
# beside the binary).
capture_frame_sender() {
    local sender=${FRAME_SENDER:-$(dirname "$(readlink -f "$1")")/tests/tools/frame_sender}
    [ -x "$sender" ] || { echo "FAIL: no frame_sender (set FRAME_SENDER)" >&2; exit 1; }
    echo "$sender"
}

# capture_station_tool BINARY: station_capture from the build (STATION_CAPTURE, set by ctest,
# or beside the binary), which writes a capture of many stations quickly.
capture_station_tool() {
    local tool=${STATION_CAPTURE:-$(dirname "$(readlink -f "$1")")/tests/tools/station_capture}
    [ -x "$tool" ] || { echo "FAIL: no station_capture (set STATION_CAPTURE)" >&2; exit 1; }
    echo "$tool"
}

# check_grid IDENT_FUNCTION: every station of the plan with its count on the grid.
check_grid() {
    local line src n size bcast ident
    for line in "${CAPTURE_PLAN[@]}"; do
        read -r src n size bcast <<< "$line"
        ident=$("$1" "$src")
        wait_until 5 grid_equals "$ident" "$n"
    done
}

# check_grid_both_ways: the plan's stations by the identifiers the grid starts with, then by
# the other kind after F2 (the caller defines hex_ident and name_ident).
check_grid_both_ways() {
    local first=${CAPTURE_PLAN[0]%% *} modes
    if e2e_screen | grep -qF "$(hex_ident "$first")"; then
        modes=(hex_ident name_ident)
    else
        modes=(name_ident hex_ident)
    fi
    check_grid "${modes[0]}"
    e2e_keys F2
    e2e_wait_for "$("${modes[1]}" "$first")"
    check_grid "${modes[1]}"
}
