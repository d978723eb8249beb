/* stall_thread: stops one thread of a running process for a while, again and again, as a
 * terminal that falls behind would hold up whatever waits on it: the live benchmark stalls
 * the thread that counts in every receiver alike (the minimal loop's only thread, Quorvane's
 * capture thread), and nothing else in it.
 *
 *   stall_thread --pid PID (--tid TID | --name COMM) [--stall MS] [--every MS]
 *
 * The thread is seized with ptrace (a stop through ptrace is the thread's own, where SIGSTOP
 * would stop the whole process) and interrupted for --stall (150) ms once every --every (1000)
 * ms, first --every ms after the start. A signal that reaches the thread meanwhile is passed
 * on. Ends when the process does, or on SIGINT or SIGTERM (letting the thread go), and prints
 *   stalls N stalled_ms N
 * "ready" on stdout once the thread is seized. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>

static volatile sig_atomic_t stop;

static void on_signal(int sig) {
    (void)sig;
    stop = 1;
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void nap_ms(double ms) {
    if (ms <= 0) return;
    const long long ns = (long long)(ms * 1e6);
    struct timespec t = {(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
    nanosleep(&t, NULL);
}

static long number(const char* text, long low, long high, const char* what) {
    char* end = NULL;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) {
        fprintf(stderr, "stall_thread: bad %s: %s\n", what, text);
        exit(2);
    }
    return v;
}

/* The thread of PID whose name (comm) is NAME, or 0. */
static pid_t thread_named(pid_t pid, const char* name) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* dir = opendir(path);
    if (dir == NULL) return 0;
    pid_t found = 0;
    struct dirent* entry;
    while (found == 0 && (entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.') continue;
        char comm_path[300], comm[64] = "";
        snprintf(comm_path, sizeof comm_path, "%s/%s/comm", path, entry->d_name);
        FILE* f = fopen(comm_path, "r");
        if (f == NULL) continue;
        if (fgets(comm, sizeof comm, f) != NULL) {
            comm[strcspn(comm, "\n")] = '\0';
            if (strcmp(comm, name) == 0) found = (pid_t)atol(entry->d_name);
        }
        fclose(f);
    }
    closedir(dir);
    return found;
}

/* What waitpid said of the thread: 1 gone, 0 nothing or handled, 2 the stop asked for. */
static int take_event(pid_t tid, int status) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) return 1;
    if (!WIFSTOPPED(status)) return 0;
    if ((status >> 16) == PTRACE_EVENT_STOP) return 2;
    /* A signal on its way to the thread: it goes on as it came. */
    ptrace(PTRACE_CONT, tid, NULL, (void*)(long)WSTOPSIG(status));
    return 0;
}

int main(int argc, char** argv) {
    static const struct option options[] = {
        {"pid", required_argument, NULL, 'p'},   {"tid", required_argument, NULL, 't'},
        {"name", required_argument, NULL, 'n'},  {"stall", required_argument, NULL, 's'},
        {"every", required_argument, NULL, 'e'}, {NULL, 0, NULL, 0}};
    pid_t pid = 0, tid = 0;
    const char* name = NULL;
    long stall_ms = 150, every_ms = 1000;
    int c;
    while ((c = getopt_long(argc, argv, "", options, NULL)) != -1) {
        switch (c) {
            case 'p':
                pid = (pid_t)number(optarg, 1, 1 << 22, "--pid");
                break;
            case 't':
                tid = (pid_t)number(optarg, 1, 1 << 22, "--tid");
                break;
            case 'n':
                name = optarg;
                break;
            case 's':
                stall_ms = number(optarg, 1, 60000, "--stall");
                break;
            case 'e':
                every_ms = number(optarg, 1, 600000, "--every");
                break;
            default:
                fprintf(stderr,
                        "usage: stall_thread --pid PID (--tid TID | --name COMM) "
                        "[--stall MS] [--every MS]\n");
                return 2;
        }
    }
    if (pid == 0 || (tid == 0) == (name == NULL) || optind != argc) {
        fprintf(stderr, "stall_thread: --pid and one of --tid or --name are needed\n");
        return 2;
    }
    if (name != NULL) {
        tid = thread_named(pid, name);
        if (tid == 0) {
            fprintf(stderr, "stall_thread: process %d has no thread named %s\n", (int)pid, name);
            return 1;
        }
    }
    if (ptrace(PTRACE_SEIZE, tid, NULL, NULL) != 0) {
        fprintf(stderr, "stall_thread: seize %d: %s\n", (int)tid, strerror(errno));
        return 1;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    printf("ready\n");
    fflush(stdout);

    long stalls = 0;
    double stalled = 0, next = now_ms() + (double)every_ms;
    int gone = 0, status = 0;
    while (!stop && !gone) {
        /* Between stalls: signals passed on as they come, every 2 ms at most. */
        while (!stop && !gone && now_ms() < next) {
            pid_t r = waitpid(tid, &status, __WALL | WNOHANG);
            if (r == tid) {
                gone = take_event(tid, status) == 1;
            } else if (r < 0 && errno != EINTR) {
                gone = 1;
            } else {
                nap_ms(2);
            }
        }
        if (stop || gone) break;
        if (ptrace(PTRACE_INTERRUPT, tid, NULL, NULL) != 0) break;
        int got = 0;
        while (!got && !gone) {
            pid_t r = waitpid(tid, &status, __WALL);
            if (r == tid) {
                int e = take_event(tid, status);
                gone = e == 1;
                got = e == 2;
            } else if (r < 0 && errno != EINTR) {
                gone = 1;
            }
        }
        if (gone) break;
        const double from = now_ms();
        /* Not cut short by SIGINT: a stall is whole, then the thread goes. */
        while (now_ms() - from < (double)stall_ms) nap_ms((double)stall_ms - (now_ms() - from));
        stalled += now_ms() - from;
        ++stalls;
        ptrace(PTRACE_CONT, tid, NULL, NULL);
        next += (double)every_ms;
        if (next < now_ms()) next = now_ms() + (double)every_ms;
    }
    /* A tracer that exits lets its tracee go; detach stops it first, so leaving is simpler. */
    printf("stalls %ld stalled_ms %.0f\n", stalls, stalled);
    return 0;
}
