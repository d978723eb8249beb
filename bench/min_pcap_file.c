/* min_pcap_file: the least a capture-file reader can do, as the yardstick of the replay
 * benchmark: pcap_loop over the whole file, read in 64 KiB as Quorvane reads it, counting
 * frames per source address into a table big enough for every station. Prints: frames N
 * stations N */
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
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    static char buffer[64 << 10];
    setvbuf(file, buffer, _IOFBF, sizeof buffer);
    pcap_t* p = pcap_fopen_offline(file, error);
    if (p == NULL) {
        fclose(file);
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
