/* gen_capture: writes a pcap file (microsecond timestamps, Ethernet, snaplen 64) of N frames
 * of 64 bytes from K stations 02:00:00:00:00:01 up, round robin, each to the next station (so
 * that a receiver is looked up as a monitor counting received frames would), every eighth one
 * broadcast,
 * EtherType 0x88B5 with a zero payload, their timestamps spread evenly over SPAN
 * milliseconds. For the replay benchmark, which needs a big file quickly.
 *
 *   gen_capture FILE [FRAMES [STATIONS [SPAN_MS]]]     (2000000 35 4000) */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FRAME 64

static void put32(unsigned char* at, uint32_t v) {
    memcpy(at, &v, 4);
} /* host order */
static void put16(unsigned char* at, uint16_t v) {
    memcpy(at, &v, 2);
}

static unsigned long long number(const char* text, unsigned long long low,
                                 unsigned long long high) {
    char* end = NULL;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) {
        fprintf(stderr, "gen_capture: bad number: %s\n", text);
        exit(2);
    }
    return v;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        fprintf(stderr, "usage: gen_capture FILE [FRAMES [STATIONS [SPAN_MS]]]\n");
        return 2;
    }
    const unsigned long long frames = argc > 2 ? number(argv[2], 0, 1ull << 40) : 2000000;
    const unsigned stations = argc > 3 ? (unsigned)number(argv[3], 1, 65535) : 35;
    const unsigned long long span_us = (argc > 4 ? number(argv[4], 0, 1ull << 32) : 4000) * 1000;
    FILE* out = fopen(argv[1], "wb");
    if (out == NULL) {
        fprintf(stderr, "gen_capture: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    static char buffer[1 << 20];
    setvbuf(out, buffer, _IOFBF, sizeof buffer);

    unsigned char header[24] = {0};
    put32(header, 0xA1B2C3D4u);
    put16(header + 4, 2);
    put16(header + 6, 4);
    put32(header + 16, FRAME); /* snaplen */
    put32(header + 20, 1);     /* LINKTYPE_ETHERNET */
    fwrite(header, 1, sizeof header, out);

    unsigned char record[16 + FRAME] = {0};
    put32(record + 8, FRAME);
    put32(record + 12, FRAME);
    unsigned char* frame = record + 16;
    unsigned char unicast[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    frame[6] = 0x02;
    frame[12] = 0x88;
    frame[13] = 0xB5;
    const uint64_t base_us = 1700000000ull * 1000000ull;
    int failed = 0;
    for (unsigned long long i = 0; i < frames && !failed; ++i) {
        const uint64_t t = base_us + (uint64_t)((double)i * (double)span_us / (double)frames);
        put32(record, (uint32_t)(t / 1000000));
        put32(record + 4, (uint32_t)(t % 1000000));
        const unsigned n = (unsigned)(i % stations) + 1;
        if (i % 8 == 7) {
            memset(frame, 0xFF, 6);
        } else {
            const unsigned to = n % stations + 1;
            unicast[4] = (unsigned char)(to >> 8);
            unicast[5] = (unsigned char)(to & 0xFF);
            memcpy(frame, unicast, 6);
        }
        frame[10] = (unsigned char)(n >> 8);
        frame[11] = (unsigned char)(n & 0xFF);
        failed = fwrite(record, 1, sizeof record, out) != sizeof record;
    }
    if (fclose(out) != 0 || failed) {
        fprintf(stderr, "gen_capture: %s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
