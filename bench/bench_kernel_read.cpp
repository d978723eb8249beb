// What one read of the kernel counter's maps costs the reader: the totals and every station's
// per-CPU shares in batch look-ups, summed, and the deltas since the last read taken, for a
// map of the station table's size and one of 65 535 stations (the figure to plan 10 GbE
// with). The map is filled by running the program on frames of its own (BPF_PROG_TEST_RUN),
// so no interface is needed; where BPF cannot be loaded (not root) the benchmark says so.
#include <benchmark/benchmark.h>
#include <bpf/bpf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capture/kernel_counter.h"

namespace {

void BM_KernelRead(benchmark::State& state) {
    const auto stations = static_cast<uint32_t>(state.range(0));
    KernelCounter counter;
    KernelCounterOptions options;
    options.MaxStations = stations;
    std::string error;
    bool permission = false;
    if (!counter.Load(options, error, permission)) {
        state.SkipWithError(("BPF cannot load: " + error).c_str());
        return;
    }
    std::vector<uint8_t> frame(64, 0);
    std::memset(frame.data(), 0xFF, 6);
    for (uint32_t n = 0; n < stations; ++n) {
        frame[8] = static_cast<uint8_t>(n >> 24);
        frame[9] = static_cast<uint8_t>(n >> 16);
        frame[10] = static_cast<uint8_t>(n >> 8);
        frame[11] = static_cast<uint8_t>(n);
        bpf_test_run_opts run{};
        run.sz = sizeof run;
        run.data_in = frame.data();
        run.data_size_in = static_cast<uint32_t>(frame.size());
        run.repeat = 1;
        if (bpf_prog_test_run_opts(counter.ProgramDescriptor(), &run) != 0) {
            state.SkipWithError("no BPF test runs here");
            return;
        }
    }
    KernelDeltas deltas(stations);
    uint64_t handed = 0;
    for (auto _ : state) {
        KernelTotals totals;
        const KernelStation* read = nullptr;
        if (!counter.ReadTotals(totals) ||
            counter.ReadStations(read) != static_cast<int>(stations)) {
            state.SkipWithError("the maps could not be read whole");
            return;
        }
        for (uint32_t i = 0; i < stations; ++i) handed += deltas.TakeStation(read[i]).Packets;
        handed += deltas.TakeTotals(totals).Packets;
    }
    benchmark::DoNotOptimize(handed);
    state.counters["cpus"] = counter.CpuCount();
    state.counters["stations"] = stations;
    state.counters["ns/station"] =
        benchmark::Counter(static_cast<double>(stations) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KernelRead)->Arg(1024)->Arg(65535)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
