/* The minimal loops' table: frames counted per source address, the way a monitor would, with
 * open addressing. Shared by min_pcap_file and min_pcap_live, so both yardsticks do the same. */
#ifndef MIN_PCAP_TABLE_H
#define MIN_PCAP_TABLE_H

#include <pcap/pcap.h>
#include <stdint.h>

/* A power of two, twice the most stations a table of Quorvane's holds (65 535): a yardstick
 * with a table too small would probe on and on, or drop stations, and flatter the ratio. */
#define TABLE_SLOTS 131072u

struct station {
    uint64_t address; /* 0: empty; stored with bit 48 set so that 00:..:00 is a key too */
    uint64_t frames;
};

static struct station table[TABLE_SLOTS];
static uint64_t frames_seen;
static uint64_t stations;
static uint64_t overflow; /* frames that found no slot */

static void count(u_char* user, const struct pcap_pkthdr* header, const u_char* bytes) {
    (void)user;
    ++frames_seen;
    if (header->caplen < 12) return;
    uint64_t key = 1ull << 48;
    for (int i = 6; i < 12; ++i) key |= (uint64_t)bytes[i] << (8 * (11 - i));
    uint32_t slot = (uint32_t)((key * 0x9E3779B97F4A7C15ull) >> 47) & (TABLE_SLOTS - 1);
    for (uint32_t probe = 0; probe < TABLE_SLOTS; ++probe) {
        struct station* s = &table[slot];
        if (s->address == key) {
            ++s->frames;
            return;
        }
        if (s->address == 0) {
            s->address = key;
            s->frames = 1;
            ++stations;
            return;
        }
        slot = (slot + 1) & (TABLE_SLOTS - 1);
    }
    ++overflow;
}

#endif
