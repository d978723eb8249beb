// kernel_count_path IFACE [--attach tc|xdp|xdp-native]: the kernel counting program alone on
// IFACE, for bench/bench_kernel.sh: attached as the program attaches it (tc), or in generic or
// native XDP to weigh the choice. The maps are read as Quorvane's kernel source reads them:
// the totals every 20 ms, the stations every 55 ms when frames came.
//
// Prints "ready" once attached; on SIGINT or SIGTERM one line:
//   frames N drops 0 stations N untracked N races N
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "capture/kernel_counter.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

}  // namespace

int main(int argc, char** argv) {
    KernelCounterOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--attach" && i + 1 < argc) {
            const std::string mode = argv[++i];
            if (mode == "tc") {
                options.Attach = KernelAttach::Tc;
            } else if (mode == "xdp") {
                options.Attach = KernelAttach::Xdp;
            } else if (mode == "xdp-native") {
                options.Attach = KernelAttach::XdpNative;
            } else {
                std::fprintf(stderr, "kernel_count_path: --attach tc|xdp|xdp-native\n");
                return 2;
            }
        } else if (options.Interface.empty() && arg[0] != '-') {
            options.Interface = arg;
        } else {
            std::fprintf(stderr, "usage: kernel_count_path IFACE [--attach tc|xdp|xdp-native]\n");
            return 2;
        }
    }
    if (options.Interface.empty()) {
        std::fprintf(stderr, "usage: kernel_count_path IFACE [--attach tc|xdp|xdp-native]\n");
        return 2;
    }
    KernelCounter counter;
    std::string error;
    bool permission = false;
    if (!counter.Open(options, error, permission)) {
        std::fprintf(stderr, "kernel_count_path: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("ready\n");
    std::fflush(stdout);

    KernelDeltas deltas(options.MaxStations);
    KernelTotals totals;
    uint64_t lastPackets = 0;
    int stations = 0;
    for (int round = 0; !g_stop; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!counter.ReadTotals(totals)) break;
        if (round % 3 == 0 && totals.Packets != lastPackets) {
            const KernelStation* read = nullptr;
            stations = counter.ReadStations(read);
            for (int i = 0; i < stations; ++i) deltas.TakeStation(read[i]);
            lastPackets = totals.Packets;
        }
    }
    counter.ReadTotals(totals);
    std::printf("frames %llu drops 0 stations %d untracked %llu races %llu\n",
                static_cast<unsigned long long>(totals.Packets), stations,
                static_cast<unsigned long long>(totals.UntrackedPackets),
                static_cast<unsigned long long>(totals.InsertRaces));
    return 0;
}
