#!/usr/bin/env bash
# Installs the Debian packages of the given sets, those that are missing only, with apt-get
# (as root, or through sudo). Each make target asks for the set it needs.
#
#   tools/install-deps.sh SET...
#     build  compile the program:      g++ cmake make libncurses-dev libpcap-dev
#                                      libcap-ng-dev libsystemd-dev libmicrohttpd-dev, and
#                                      libbpf-dev bpftool clang-14 (the kernel counter)
#     test   build, plus the tests:    googletest, tmux, the metrics, capture and package
#                                      tools
#     bench  build, plus the peers:    libbenchmark-dev tcpdump iproute2, tmux (the program's
#                                      own screen); tshark joins when present, and is never
#                                      installed
#     deb    build, plus the packager: dpkg-dev file binutils
#   tools/install-deps.sh --list SET...   prints the packages of the sets, one a line
set -euo pipefail

# libmicrohttpd-dev: the metrics' HTTP endpoint. libbpf-dev, bpftool and clang-14: the kernel
# counting program, compiled for BPF and embedded as a libbpf skeleton.
build=(g++ cmake make libncurses-dev libpcap-dev libcap-ng-dev libsystemd-dev libmicrohttpd-dev
       libbpf-dev bpftool clang-14)
# ieee-data: vendor names; prometheus (promtool) and the node exporter: the metrics file;
# tcpdump, iproute2 and iputils-ping: the capture tests; lintian to systemd, bash-completion and man-db: the
# package tests (systemd brings systemd-analyze, libcap2-bin getcap).
test=("${build[@]}" googletest libgtest-dev tmux clang-14 libclang-rt-14-dev ieee-data
      prometheus prometheus-node-exporter curl tcpdump iproute2 iputils-ping lintian dpkg-dev
      file binutils libcap2-bin systemd bash-completion man-db clang-format-14
      clang-tidy-14)
bench=("${build[@]}" libbenchmark-dev tcpdump iproute2 tmux)
deb=("${build[@]}" dpkg-dev file binutils)

usage() {
    echo "usage: tools/install-deps.sh [--list] SET... (sets: build test bench deb)" >&2
    exit 2
}

list=false
if [ "${1:-}" = --list ]; then
    list=true
    shift
fi
[ $# -gt 0 ] || usage

wanted=()
for set in "$@"; do
    case $set in
        build) wanted+=("${build[@]}") ;;
        test) wanted+=("${test[@]}") ;;
        bench) wanted+=("${bench[@]}") ;;
        deb) wanted+=("${deb[@]}") ;;
        *) echo "tools/install-deps.sh: no set '$set'" >&2; usage ;;
    esac
done
# Each package once, in the order first asked for.
packages=()
declare -A seen=()
for p in "${wanted[@]}"; do
    [ -n "${seen[$p]:-}" ] && continue
    seen[$p]=1
    packages+=("$p")
done

if $list; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
    echo "Quorvane needs these Debian packages: ${missing[*]}" >&2
    exit 1
fi
sudo=
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo=sudo
    else
        echo "Quorvane needs these packages; as root run: apt-get install ${missing[*]}" >&2
        exit 1
    fi
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
