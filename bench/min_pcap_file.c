/* min_pcap_file: the least a capture-file reader can do, as the yardstick of the replay
 * benchmark: pcap_loop over the whole file, counting frames per source address into a small
 * table. Prints: frames N stations N */
#include <pcap/pcap.h>
#include <stdint.h>
#include <stdio.h>

#define TABLE_SLOTS 4096u /* a power of two, well above any station count here */

struct station {
    uint64_t address; /* 0: empty; stored with bit 48 set so that 00:..:00 is a key too */
    uint64_t frames;
};

static struct station table[TABLE_SLOTS];
static uint64_t frames_seen;
static uint64_t stations;

static void count(u_char* user, const struct pcap_pkthdr* header, const u_char* bytes) {
    (void)user;
    ++frames_seen;
    if (header->caplen < 12) return;
    uint64_t key = 1ull << 48;
    for (int i = 6; i < 12; ++i) key |= (uint64_t)bytes[i] << (8 * (11 - i));
    uint32_t slot = (uint32_t)((key * 0x9E3779B97F4A7C15ull) >> 52) & (TABLE_SLOTS - 1);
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
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: min_pcap_file FILE\n");
        return 2;
    }
    char error[PCAP_ERRBUF_SIZE] = "";
    pcap_t* p = pcap_open_offline(argv[1], error);
    if (p == NULL) {
        fprintf(stderr, "min_pcap_file: %s\n", error);
        return 1;
    }
    const int status = pcap_loop(p, -1, count, NULL);
    if (status == PCAP_ERROR) fprintf(stderr, "min_pcap_file: %s\n", pcap_geterr(p));
    pcap_close(p);
    printf("frames %llu stations %llu\n", (unsigned long long)frames_seen,
           (unsigned long long)stations);
    return status == PCAP_ERROR ? 1 : 0;
}
