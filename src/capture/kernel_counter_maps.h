#pragma once
// The maps the kernel counting program shares with the program that reads them: one layout for
// both compilers (clang for BPF, the C++ compiler for the reader), in the kernel's own types.

#include <linux/types.h>

// A station's key: its six address bytes in frame order in the low bytes of a word, the top two
// zero (a word hashes and compares in one go).
typedef __u64 qv_station_key;

// One station's counts on one CPU since the program was loaded: what it sent, and the unicast
// frames addressed to it once it was in the map.
struct qv_station_counts {
    __u64 packets;
    __u64 bytes;  // lengths on the wire without the FCS, as libpcap gives them
    __u64 received_packets;
    __u64 received_bytes;
};

// The totals on one CPU: every frame with a source address, whether or not its station found
// room in the map (the untracked ones are in the totals as well).
struct qv_totals {
    __u64 packets;
    __u64 bytes;
    __u64 broadcasts;
    __u64 untracked_packets;
    __u64 untracked_bytes;
    __u64 insert_races;  // new stations another CPU added first: found again and counted
};
