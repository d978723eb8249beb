#!/usr/bin/env bash
# The metrics served over HTTP (--metrics-listen). Refused before any terminal is taken: an
# address that is not one (exit 2, with the usage), a port in use (exit 1, one line). In the
# terminal with the synthetic traffic: GET /metrics on 127.0.0.1 has the exposition format's
# type and passes promtool, as the file does; another path is 404, another method 405. Live
# and headless on a veth pair, in a namespace of its own (its loopback only): once the frames
# sent are counted, a scrape with curl equals the metrics file; a client that connects and
# sends nothing holds up no other scrape; a real Prometheus server on 127.0.0.1 scraping the
# endpoint every second for 30 s reads back, through its HTTP API, the frames sent.
#
#   test_metrics_endpoint.sh QUORVANE_BINARY
# The live part needs root and network namespaces, the server the prometheus package:
# SKIPPED (exit code 77) once the rest has run, where they cannot run.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/netns.sh"
source "$(dirname "$0")/capture_lib.sh"
source "$(dirname "$0")/metrics_lib.sh"
binary=$(readlink -f "${1:?usage: test_metrics_endpoint.sh QUORVANE_BINARY}")
export LC_ALL=C

# --- What the program is expected to do -----------------------------------------------------
EXPECT_USAGE_EXIT=2
EXPECT_IN_USE_EXIT=1
EXPECT_TYPE='Content-Type: text/plain; version=0.0.4'
EXPECT_SERVING_S=5    # from the start to the first answer with the counts
EXPECT_COUNTED_S=8    # from the frames sent to a file write that counts them
EXPECT_SCRAPE_S=2     # one scrape, whatever else holds a connection
EXPECT_SERVER_RUN_S=30
EXPECT_STOP_S=5
# -------------------------------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-endpoint.XXXXXX")
chmod 755 "$work"
METRICS_WORK=$work
probe=
server=
holder=
netns_at_exit "rm -rf '$work'"
netns_at_exit '[ -n "$holder" ] && kill "$holder" 2>/dev/null'
netns_at_exit '[ -n "$server" ] && kill -9 "$server" 2>/dev/null'
netns_at_exit '[ -n "$probe" ] && kill -9 "$probe" 2>/dev/null'
netns_at_exit e2e_cleanup
netns_install_traps
skipped=()
command -v curl > /dev/null 2>&1 || netns_skip "curl is missing"

# --- Refused ------------------------------------------------------------------------------
for bad in "localhost:9877|a numeric IPv4 address" "[::1]|[IPv6 address]:PORT" \
    "127.0.0.1:0|a port from 1 to 65535"; do
    address=${bad%%|*}
    timeout 10 "$binary" --metrics-listen "$address" < /dev/null > "$work/out" 2> "$work/err"
    code=$?
    [ "$code" = "$EXPECT_USAGE_EXIT" ] || e2e_fail "--metrics-listen $address: exit code $code"
    head -n 1 "$work/err" | grep -qF -- "quorvane: --metrics-listen wants ${bad#*|}" ||
        e2e_fail "--metrics-listen $address: $(head -n 1 "$work/err")"
    grep -q '^Usage: quorvane' "$work/err" || e2e_fail "--metrics-listen $address: no usage"
done

# --- In the terminal, the synthetic traffic ------------------------------------------------
# A free port: a few at random, since another test may take one between look and bind.
port=
for _ in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 40000))
    ss -Hltn "sport = :$candidate" 2> /dev/null | grep -q . && continue
    port=$candidate
    break
done
[ -n "$port" ] || e2e_fail "no free port"
url="http://127.0.0.1:$port/metrics"
METRICS_FILE=$work/synthetic.prom
cat > "$work/run.sh" <<RUN
#!/bin/sh
exec '$binary' --metrics-listen 127.0.0.1:$port --metrics-file '$METRICS_FILE' 2> '$work/stderr'
RUN
chmod +x "$work/run.sh"
e2e_start_monitor "$work/run.sh"

# The port is taken now: a second program is refused before it takes the terminal.
e2e_refused_early "$EXPECT_IN_USE_EXIT" \
    "quorvane: --metrics-listen 127.0.0.1:$port: $(perl -e '$! = 98; print "$!"')" \
    "$binary" --metrics-listen "127.0.0.1:$port"

served() { curl -sf --max-time 2 -D "$work/head" -o "$work/scrape" "$url"; }
wait_until "$EXPECT_SERVING_S" served
grep -qiF "$EXPECT_TYPE" "$work/head" || e2e_fail "the type: $(cat "$work/head")"
metrics_value "$work/scrape" 'quorvane_packets_total{source="synthetic"}' | grep -q '^[0-9]' ||
    e2e_fail "no packet total served"
metrics_check_format "$work/scrape"
metrics_next_write 10 "$work/synthetic.copy"  # checked with promtool too
status() { curl -s --max-time 2 -o /dev/null -w '%{http_code}' "$@"; }
[ "$(status "http://127.0.0.1:$port/")" = 404 ] || e2e_fail "/ is not 404"
[ "$(status "http://127.0.0.1:$port/metrics.txt")" = 404 ] || e2e_fail "/metrics.txt is not 404"
[ "$(status -X POST -d x "$url")" = 405 ] || e2e_fail "POST is not 405"
e2e_quit_from_monitor
[ -s "$work/stderr" ] && e2e_fail "on standard error: $(cat "$work/stderr")"
e2e_no_sanitizer_reports

# --- Live and headless, in a namespace of its own ------------------------------------------
finish() { e2e_finish "the endpoint: refusals, in the terminal, live equal to the file, scraped by Prometheus"; }
if ! netns_available; then
    skipped+=("the live part needs root and network namespaces")
    finish
fi
sender=$(capture_frame_sender "$binary") || exit 1
netns_make_pair
# The namespace's own loopback: nothing of the host's is reached, nothing reaches it.
netns_b ip link set lo up
METRICS_FILE=$work/live.prom
METRICS_STAMP=
url=http://127.0.0.1:9877/metrics
setsid ip netns exec "$NETNS_B" "$binary" --headless -i "$NETNS_IF_B" --ethers "$E2E_EMPTY_ETHERS" \
    --no-vendors --metrics-listen 127.0.0.1:9877 --metrics-file "$METRICS_FILE" \
    < /dev/null > "$work/out" 2> "$work/log" &
probe=$!
scrape() { netns_b curl -sf --max-time "$EXPECT_SCRAPE_S" -o "$1" "$url"; }
wait_until "$EXPECT_SERVING_S" scrape "$work/first"
grep -qxF "quorvane: counting on vb: Ethernet, 10000 Mbit/s; metrics to $METRICS_FILE and at $url" \
    "$work/log" || e2e_fail "the first line: $(head -n 1 "$work/log")"
metrics_expect "$work/first" 'quorvane_link_up{source="vb"} 1'

netns_a "$sender" --iface "$NETNS_IF_A" --plan "$(plan_sender_arg)" > /dev/null ||
    e2e_fail "frame_sender failed"
sent=$(plan_sum frames)
# A write after the frames were counted and the rate fell back to 0: from then on, what is
# served is what was written.
settled() {
    metrics_next_write "$EXPECT_COUNTED_S" "$work/written"
    [ "$(metrics_value "$work/written" 'quorvane_packets_total{source="vb"}')" = "$sent" ] &&
        [ "$(metrics_value "$work/written" 'quorvane_packets_per_second{source="vb"}')" = 0 ]
}
wait_until 20 settled
scrape "$work/served" || e2e_fail "the scrape failed"
diff "$work/written" "$work/served" > "$work/diff" ||
    e2e_fail "the scrape differs from the file: $(head -n 10 "$work/diff")"
metrics_check_format "$work/served"

# A client that connects and says nothing: another scrape goes through all the same.
netns_spawn_b holder bash -c 'exec 3<>/dev/tcp/127.0.0.1/9877; sleep 30'
sleep 0.5
start=$SECONDS
scrape "$work/beside" || e2e_fail "a scrape beside a silent client failed"
[ $((SECONDS - start)) -le "$EXPECT_SCRAPE_S" ] || e2e_fail "the scrape waited for the silent client"
metrics_expect "$work/beside" "quorvane_packets_total{source=\"vb\"} $sent"

# --- A Prometheus server scraping the endpoint ----------------------------------------------
if ! command -v prometheus > /dev/null 2>&1; then
    skipped+=("prometheus (the Debian package) is missing: no server scraped the endpoint")
else
    mkdir "$work/tsdb"
    cat > "$work/prometheus.yml" <<'YML'
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: quorvane
    static_configs:
      - targets: ['127.0.0.1:9877']
YML
    netns_spawn_b server prometheus --config.file="$work/prometheus.yml" \
        --storage.tsdb.path="$work/tsdb" --web.listen-address=127.0.0.1:9090 \
        > "$work/prometheus.log" 2>&1
    api() {
        netns_b curl -sf --max-time 2 -o "$work/api" \
            --data-urlencode "query=$1" http://127.0.0.1:9090/api/v1/query
    }
    # The server's value of a query with one result ("" when none yet).
    api_value() {
        api "$1" || return 1
        grep -o '"value":\[[0-9.]*,"[0-9.e+]*"\]' "$work/api" | head -n 1 | sed 's/.*,"\(.*\)"\]/\1/'
    }
    up() { [ "$(api_value 'up{job="quorvane"}')" = 1 ]; }
    wait_until 20 up
    # Bursts over the server's run; its last scrape after the last one holds them all.
    end=$((SECONDS + EXPECT_SERVER_RUN_S))
    while [ $SECONDS -lt $((end - 5)) ]; do
        netns_a "$sender" --iface "$NETNS_IF_A" --count 500 --sources 20 > /dev/null ||
            e2e_fail "frame_sender failed"
        sent=$((sent + 500))
        sleep 2
    done
    while [ $SECONDS -lt $end ]; do sleep 0.5; done
    seen=$(api_value 'quorvane_packets_total{job="quorvane",source="vb"}')
    [ "$seen" = "$sent" ] || e2e_fail "Prometheus read quorvane_packets_total $seen, sent $sent"
    samples=$(api_value 'count_over_time(quorvane_packets_total{job="quorvane"}[1m])')
    [ "${samples%%.*}" -ge 20 ] || e2e_fail "only $samples scrapes in the last minute"
    echo "Prometheus: quorvane_packets_total $seen of $sent sent, $samples scrapes in a minute"
    kill "$server" 2> /dev/null
    server=
fi

kill -s TERM "$probe"
deadline=$((SECONDS + EXPECT_STOP_S))
while kill -0 "$probe" 2> /dev/null && [ $SECONDS -le $deadline ]; do sleep 0.1; done
kill -0 "$probe" 2> /dev/null && e2e_fail "the probe did not stop on SIGTERM"
wait "$probe"
code=$?
probe=
[ "$code" = 0 ] || e2e_fail "the probe ended with $code: $(tail -n 3 "$work/log")"
finish
