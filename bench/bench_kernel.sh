#!/usr/bin/env bash
# The kernel counting program attached each way beside the minimal libpcap loop, over a
# private veth pair: what chose tc. bench_live.sh's machinery and table (senders raised until
# the rate stops rising, CPU as the whole cost, the goals), with these receivers:
#   minimal      the minimal libpcap loop (bench/min_pcap_live.c)
#   kern-path    the kernel counting program alone, attached as the program attaches it (tc)
#   xdp          the same in generic XDP
#   xdp-native   the same in native XDP (a veth's own ring and NAPI)
#   kern-grid    the real program counting in the kernel, its grid drawn in a detached tmux
#
#   bench/bench_kernel.sh [BUILD_DIR]          (build-bench)
#
# BENCH_KERNEL_RECEIVERS changes the rows; BENCH_CPUS and BENCH_LIVE_FRAMES as for
# bench_live.sh. No stall tests here (bench_live.sh has them).
here=$(cd "$(dirname "$0")" && pwd)
BENCH_LIVE_TITLE="counting in the kernel, attached each way, over a veth pair" \
    BENCH_LIVE_RECEIVERS="${BENCH_KERNEL_RECEIVERS:-minimal kern-path xdp xdp-native kern-grid}" \
    BENCH_LIVE_STALLS="" exec bash "$here/bench_live.sh" "$@"
