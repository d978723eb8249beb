/* min_pcap_file: the least a capture-file reader can do, as the yardstick of the replay
 * benchmark: pcap_loop over the whole file, counting frames per source address into a small
 * table. Prints: frames N stations N */
#include <pcap/pcap.h>
#include <stdint.h>
#include <stdio.h>

#include "min_pcap_table.h"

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
    if (overflow != 0)
        fprintf(stderr, "min_pcap_file: %llu frames found no table slot\n",
                (unsigned long long)overflow);
    return status == PCAP_ERROR ? 1 : 0;
}
