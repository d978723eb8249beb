// Counting frames in the kernel, at the interface's ingress: per source address packets and
// bytes, the broadcasts and the totals, in per-CPU maps that the program reads once a tick.
// Every frame passes on unchanged: the program only reads it.
//
// Built with clang -target bpf and embedded in the binary as a libbpf skeleton. The same
// counting runs in a tc program (the interface's ingress through a TCX link) and in an XDP
// program (where the kernel has no TCX); the loader attaches one.
// libbpf's helpers use the kernel's types: linux/bpf.h must come first.
// clang-format off
#include <linux/bpf.h>
#include <linux/pkt_cls.h>
#include <bpf/bpf_helpers.h>
// clang-format on

#include "capture/kernel_counter_maps.h"

#define EEXIST 17

char LICENSE[] SEC("license") = "GPL";

// As many entries as the station table can show; the loader sets the figure before loading.
struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_HASH);
    __uint(max_entries, 1024);
    __type(key, qv_station_key);
    __type(value, struct qv_station_counts);
} stations SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct qv_totals);
} totals SEC(".maps");

// data holds at least the two addresses (checked by the caller).
static __always_inline void count_frame(const unsigned char* data, __u64 length) {
    __u32 zero = 0;
    struct qv_totals* t = bpf_map_lookup_elem(&totals, &zero);
    if (!t) return;
    t->packets += 1;
    t->bytes += length;
    if (*(const __u32*)data == 0xFFFFFFFFu && *(const __u16*)(data + 4) == 0xFFFFu)
        t->broadcasts += 1;

    // A unicast frame counts for its receiver when that is a station already: looked up,
    // never added (an address that only receives would fill the map).
    if ((data[0] & 1) == 0) {
        qv_station_key to = 0;
        __builtin_memcpy(&to, data, 6);
        struct qv_station_counts* r = bpf_map_lookup_elem(&stations, &to);
        if (r) {
            r->received_packets += 1;
            r->received_bytes += length;
        }
    }

    qv_station_key key = 0;
    __builtin_memcpy(&key, data + 6, 6);
    struct qv_station_counts* c = bpf_map_lookup_elem(&stations, &key);
    if (!c) {
        // A new station: added with this frame counted. Another CPU may add the same one at
        // the same moment; the one that loses finds it there and counts into its own share.
        struct qv_station_counts first = {1, length, 0, 0};
        const long added = bpf_map_update_elem(&stations, &key, &first, BPF_NOEXIST);
        if (added == 0) return;
        if (added == -EEXIST) {
            t->insert_races += 1;
            c = bpf_map_lookup_elem(&stations, &key);
        }
        if (!c) {
            // The map is full: the frame stays in the totals, counted apart.
            t->untracked_packets += 1;
            t->untracked_bytes += length;
            return;
        }
    }
    c->packets += 1;
    c->bytes += length;
}

SEC("tc")
int count_tc(struct __sk_buff* skb) {
    const unsigned char* data = (const unsigned char*)(long)skb->data;
    const unsigned char* end = (const unsigned char*)(long)skb->data_end;
    if (data + 12 <= end) count_frame(data, skb->len);
    return TC_ACT_UNSPEC;  // on to the next program or the stack, as if none were here
}

SEC("xdp")
int count_xdp(struct xdp_md* xdp) {
    const unsigned char* data = (const unsigned char*)(long)xdp->data;
    const unsigned char* end = (const unsigned char*)(long)xdp->data_end;
    if (data + 12 <= end) count_frame(data, (__u64)(end - data));
    return XDP_PASS;
}
