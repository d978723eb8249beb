# Shared by the metrics end-to-end tests: snapshots of the metrics file as the program rewrites
# it, Prometheus's checks of each, and comparisons between them. Sourced after lib.sh; the
# test sets METRICS_FILE and METRICS_WORK (a folder of its own) before using them.
#
#   metrics_next_write SECONDS COPY   # waits for a write newer than the last one taken
#   metrics_not_lower EARLIER LATER   # no counter of EARLIER is missing or lower in LATER

METRICS_FILE=
METRICS_WORK=
METRICS_STAMP=          # of the last write taken
METRICS_WHILE_WAITING=  # a command run at every poll (a scrape, say)

# The file's inode and modification time: the rename of each rewrite changes at least one.
metrics_stamp() { stat -c '%i %.9Y' "$METRICS_FILE" 2>/dev/null; }

# metrics_check_format FILE: promtool's checks, when it is installed.
metrics_check_format() {
    command -v promtool > /dev/null 2>&1 || return 0
    promtool check metrics < "$1" > "$METRICS_WORK/promtool.out" 2>&1 ||
        e2e_fail "promtool rejects the metrics file: $(cat "$METRICS_WORK/promtool.out")"
}

# metrics_next_write SECONDS COPY: waits for a write after the last one taken and copies it
# to COPY, the copy made from one file (the stamp the same before and after).
metrics_next_write() {
    local limit=$1 copy=$2 before after
    local deadline=$((SECONDS + limit))
    while [ $SECONDS -le $deadline ]; do
        [ -n "$METRICS_WHILE_WAITING" ] && $METRICS_WHILE_WAITING
        before=$(metrics_stamp)
        if [ -n "$before" ] && [ "$before" != "$METRICS_STAMP" ] &&
            cp "$METRICS_FILE" "$copy" 2>/dev/null; then
            after=$(metrics_stamp)
            if [ "$before" = "$after" ]; then
                METRICS_STAMP=$before
                metrics_check_format "$copy"
                return 0
            fi
        fi
        sleep 0.1
    done
    e2e_fail "the metrics file was not written within ${limit}s"
}

# metrics_value FILE SERIES: the value of the sample SERIES (name and labels, as written).
metrics_value() {
    awk -v series="$2" 'index($0, series " ") == 1 { print substr($0, length(series) + 2) }' "$1"
}

# metrics_not_lower EARLIER LATER: every counter sample of EARLIER is in LATER, none lower.
metrics_not_lower() {
    awk '
        function key(line) { sub(/ [^ ]*$/, "", line); return line }
        /^#/ || NF == 0 { next }
        FNR == NR { if ($0 ~ /^[a-z_]+_total\{/) earlier[key($0)] = $NF; next }
        { later[key($0)] = $NF }
        END {
            bad = 0
            for (k in earlier) {
                if (!(k in later)) { print "gone: " k; bad = 1 }
                else if (later[k] + 0 < earlier[k] + 0) {
                    print "lower: " k " " earlier[k] " then " later[k]; bad = 1
                }
            }
            exit bad
        }' "$1" "$2" > "$METRICS_WORK/not_lower.out" ||
        e2e_fail "counters went down or away: $(head -n 5 "$METRICS_WORK/not_lower.out")"
}

# metrics_expect FILE LINE: FILE holds LINE whole.
metrics_expect() {
    grep -qxF -- "$2" "$1" || e2e_fail "not in the metrics file: $2"
}

# metrics_mac HEX12: the address as the labels give it, 02:00:00:00:00:0a.
metrics_mac() {
    local hex=${1,,}
    echo "${hex:0:2}:${hex:2:2}:${hex:4:2}:${hex:6:2}:${hex:8:2}:${hex:10:2}"
}
