/* min_pcap_live: the least a live libpcap receiver can do, as the yardstick of the live
 * capture benchmark. It counts frames per source address into a small table, the way a
 * monitor would, and prints what it counted, the kernel's drops and its own CPU time.
 *
 *   min_pcap_live -i vb [--buffer-mib 32] [--limit S]
 *
 * "ready" on stdout once the capture is open; stops on SIGINT or SIGTERM (or after --limit
 * seconds) and prints one line:
 *   frames N drops N ifdrops N received N stations N cpu_user S cpu_sys S */
#define _GNU_SOURCE
#include <errno.h>
#include <getopt.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include "min_pcap_table.h"

static volatile sig_atomic_t stop;

static void on_signal(int sig) {
    (void)sig;
    stop = 1;
}

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static long number(const char* text, long low, long high, const char* what) {
    char* end = NULL;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) {
        fprintf(stderr, "min_pcap_live: bad %s: %s\n", what, text);
        exit(2);
    }
    return v;
}

int main(int argc, char** argv) {
    static const struct option options[] = {{"iface", required_argument, NULL, 'i'},
                                            {"buffer-mib", required_argument, NULL, 'b'},
                                            {"limit", required_argument, NULL, 'l'},
                                            {NULL, 0, NULL, 0}};
    const char* iface = NULL;
    long buffer_mib = 32, limit_s = 120;
    int c;
    while ((c = getopt_long(argc, argv, "i:", options, NULL)) != -1) {
        switch (c) {
            case 'i':
                iface = optarg;
                break;
            case 'b':
                buffer_mib = number(optarg, 1, 1024, "--buffer-mib");
                break;
            case 'l':
                limit_s = number(optarg, 1, 86400, "--limit");
                break;
            default:
                fprintf(stderr, "usage: min_pcap_live -i IF [--buffer-mib N] [--limit S]\n");
                return 2;
        }
    }
    if (iface == NULL || optind != argc) {
        fprintf(stderr, "min_pcap_live: -i IF is needed\n");
        return 2;
    }

    char error[PCAP_ERRBUF_SIZE] = "";
    pcap_t* p = pcap_create(iface, error);
    if (p == NULL) {
        fprintf(stderr, "min_pcap_live: %s\n", error);
        return 1;
    }
    /* Not immediate: that would drop libpcap back to TPACKET_V2 and cost many times the CPU. */
    pcap_set_snaplen(p, 64);
    pcap_set_buffer_size(p, (int)(buffer_mib * 1024 * 1024));
    pcap_set_timeout(p, 50);
    int status = pcap_activate(p);
    if (status < 0) {
        fprintf(stderr, "min_pcap_live: %s: %s\n", iface, pcap_geterr(p));
        pcap_close(p);
        return 1;
    }
    if (pcap_setnonblock(p, 1, error) != 0) {
        fprintf(stderr, "min_pcap_live: %s\n", error);
        pcap_close(p);
        return 1;
    }
    struct pollfd fd = {.fd = pcap_get_selectable_fd(p), .events = POLLIN};

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);

    printf("ready\n");
    fflush(stdout);

    const double start = now_seconds();
    while (!stop) {
        if (now_seconds() - start > (double)limit_s) break;
        if (poll(&fd, 1, 100) < 0 && errno != EINTR) {
            perror("min_pcap_live: poll");
            break;
        }
        if (pcap_dispatch(p, -1, count, NULL) < 0) {
            fprintf(stderr, "min_pcap_live: %s\n", pcap_geterr(p));
            break;
        }
    }
    /* What arrived up to the stop is counted too. */
    while (pcap_dispatch(p, -1, count, NULL) > 0) {
    }

    struct pcap_stat stats;
    memset(&stats, 0, sizeof stats);
    pcap_stats(p, &stats);
    pcap_close(p);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("frames %llu drops %u ifdrops %u received %u stations %llu cpu_user %.3f cpu_sys %.3f\n",
           (unsigned long long)frames_seen, stats.ps_drop, stats.ps_ifdrop, stats.ps_recv,
           (unsigned long long)stations,
           (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6,
           (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6);
    if (overflow > 0)
        fprintf(stderr, "min_pcap_live: %llu frames found no table slot\n",
                (unsigned long long)overflow);
    return 0;
}
