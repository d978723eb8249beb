#!/usr/bin/env bash
# Installs the Debian packages Quorvane builds and tests with, when any is missing. Called by
# `make build`, `make test` and `make bench`, and by CI.
set -euo pipefail

packages=(g++ cmake make libncurses-dev googletest libgtest-dev libbenchmark-dev tmux
          clang-14 libclang-rt-14-dev libpcap-dev ieee-data prometheus prometheus-node-exporter curl
          tcpdump iproute2 clang-format-14 clang-tidy-14)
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
