#!/usr/bin/env bash
# The metrics file as Prometheus's own tools read it: promtool's checks of the format, then the
# node exporter's textfile collector serving it while it is being replaced.
#
#   test_metrics.sh QUORVANE_BINARY
# The file comes from write_sample_metrics beside the binary (QUORVANE_SAMPLE_METRICS names
# another). Exit code 77 when promtool is missing; the node exporter part runs when it is
# installed. The exporter listens on 127.0.0.1 only and is always stopped.

set -u

binary=${1:?usage: test_metrics.sh QUORVANE_BINARY}

if ! command -v promtool >/dev/null 2>&1; then
    echo "SKIPPED: promtool not installed"
    exit 77
fi
writer=${QUORVANE_SAMPLE_METRICS:-$(dirname "$binary")/write_sample_metrics}
[ -x "$writer" ] || { echo "FAIL: no sample writer at $writer" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-metrics.XXXXXX")
exporter_pid=
cleanup() {
    if [ -n "$exporter_pid" ]; then
        kill "$exporter_pid" 2>/dev/null
        wait "$exporter_pid" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -f "$dir/exporter.log" ] && tail -n 20 "$dir/exporter.log" >&2
    exit 1
}

textfiles=$dir/textfiles
mkdir "$textfiles"
prom=$textfiles/quorvane.prom

"$writer" "$prom" || fail "the sample writer failed"
promtool check metrics <"$prom" || fail "promtool rejects $prom"
grep -qF 'quorvane_packets_total{source="synthetic"} 145' "$prom" || fail "no packet total in $prom"
entries=$(ls -A "$textfiles")
[ "$entries" = quorvane.prom ] || fail "left in the folder: $entries"

# A source that needs every escape and holds a byte that is not UTF-8.
odd=$dir/odd.prom
"$writer" "$odd" $'eth0\n"x"\\\xff' || fail "the sample writer failed on an odd source"
promtool check metrics <"$odd" || fail "promtool rejects $odd"
grep -qF 'source="eth0\n\"x\"\\'$'\xef\xbf\xbd''"' "$odd" || fail "the odd source is not escaped"

exporter=$(command -v prometheus-node-exporter || command -v node_exporter)
if [ -z "$exporter" ]; then
    echo "promtool checks passed; node exporter part SKIPPED: prometheus-node-exporter not installed"
    exit 0
fi

# A free port: try a few at random, since another test may take one between look and bind.
url=
for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    ss -Hltn "sport = :$port" 2>/dev/null | grep -q . && continue
    "$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
        --collector.textfile --collector.textfile.directory="$textfiles" \
        >"$dir/exporter.log" 2>&1 &
    exporter_pid=$!
    deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ] && kill -0 "$exporter_pid" 2>/dev/null; do
        if curl -sf --max-time 2 "http://127.0.0.1:$port/metrics" >/dev/null 2>&1; then
            url="http://127.0.0.1:$port/metrics"
            break
        fi
        sleep 0.1
    done
    [ -n "$url" ] && break
    kill "$exporter_pid" 2>/dev/null
    wait "$exporter_pid" 2>/dev/null
    exporter_pid=
done
[ -n "$url" ] || fail "the node exporter did not start"

scrape() { curl -sf --max-time 5 "$url" >"$dir/scrape" || fail "the scrape failed"; }
expect() { grep -qxF "$1" "$dir/scrape" || fail "not in the scrape: $1"; }

scrape
expect 'node_textfile_scrape_error 0'
expect 'quorvane_packets_total{source="synthetic"} 145'
expect 'quorvane_stations{source="synthetic"} 3'
expect 'quorvane_station_packets_total{address="02:00:00:00:00:01",name="Server \"A\"",source="synthetic"} 130'
expect 'quorvane_station_bytes_total{address="02:00:00:00:00:03",name="Müller ß░",source="synthetic"} 180'
expect 'quorvane_station_packets_total{address="02:00:00:00:00:04",name="Gone",source="synthetic"} 5'

# Replaced under a scraper: every scrape sees a whole file and no stray temporary file.
for i in $(seq 1 20); do
    "$writer" "$prom" || fail "rewrite $i failed"
    scrape
    expect 'node_textfile_scrape_error 0'
    expect 'quorvane_station_bytes_total{address="02:00:00:00:00:04",name="Gone",source="synthetic"} 300'
done
entries=$(ls -A "$textfiles")
[ "$entries" = quorvane.prom ] || fail "left in the folder: $entries"

echo "PASS: promtool and the node exporter's textfile collector read the metrics"
