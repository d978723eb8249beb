// The monitor's flat-out pass: a pacing delay of 0, so one pass is the generator's draw, the
// counting of the frame and its events, the station lookup and the tick and second tests.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "console/random.h"
#include "harness.h"
#include "monitor/monitor_loop.h"
#include "monitor/rate_timer.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "traffic/synthetic_source.h"
#include "traffic/traffic_generator.h"
#include "ui/colours.h"

// Every allocation of the process is counted, so that the passes can show they make none.
namespace {
std::atomic<long> g_allocations{0};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// The traffic's shape is drawn once at start-up; the seed stands for one such start.
void StartMonitor(uint64_t seed) {
    harness::Start({.seed = seed});
    ColourMode = true;
    SetColourScheme();
    SetGridGeometry();
    ClearStationTable();
    IdMode = 1;
    const uint32_t draws = Random(21);
    const uint32_t centre = Random(draws + 15);
    harness::ScriptRandom({draws, centre});
    InitTrafficGenerator();
    BeginMonitorRun(TheSyntheticSource);
    SeedRandom(seed);
    PacingDelayMs = 0;
    for (int i = 0; i < 200000; ++i) MonitorPass();  // the stations are in the table by now
}

long AllocationsInPasses(int passes) {
    const long before = g_allocations.load();
    for (int i = 0; i < passes; ++i) MonitorPass();
    return g_allocations.load() - before;
}

void FlatOutPass(benchmark::State& state) {
    StartMonitor(static_cast<uint64_t>(state.range(0)));
    const long allocations = AllocationsInPasses(1000000);
    const int64_t packets = ReadTotalPackets();
    for (auto _ : state) MonitorPass();
    const double frames = static_cast<double>(ReadTotalPackets() - packets);
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["yield%"] = 100.0 * frames / static_cast<double>(state.iterations());
    state.counters["stations"] = StationCount;
    state.counters["allocs"] = static_cast<double>(allocations);
    EndMonitorRun();
}

// The same passes with the frames drawn beforehand: what the counting and the lookup cost
// without the generator.
void CountingOnly(benchmark::State& state) {
    StartMonitor(static_cast<uint64_t>(state.range(0)));
    std::vector<SyntheticFrame> frames(1 << 16);
    for (SyntheticFrame& f : frames) f = NextFrame();
    std::size_t i = 0;
    MonitorRunState& run = MonitorRun;
    for (auto _ : state) {
        CountFrame(run, frames[i]);
        if (ReadTimerSeconds() != run.Elapsed.LastTimerSecond) DoSecondWork(run);
        if (TestAndClearTickFlag()) DoTickWork(run);
        i = (i + 1) & (frames.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
    EndMonitorRun();
}

// The floor: the least a pass must do. The generator's draws, the record found straight from
// the last address byte, the packet and byte counts into the record and the totals, the tick
// test. The real pass is measured against it.
struct FloorRecord {
    int64_t packets, bytes;
};
FloorRecord g_floor[256];
int64_t g_floorPackets, g_floorBytes, g_floorBroadcasts;

void FloorPass(benchmark::State& state) {
    StartMonitor(static_cast<uint64_t>(state.range(0)));
    EndMonitorRun();
    for (auto _ : state) {
        const Frame f = NextFrame();
        g_floorBroadcasts += f.Broadcast;
        if (!f.Station.Empty()) {
            FloorRecord& r = g_floor[static_cast<uint8_t>(f.Station.text[5])];
            ++r.packets;
            r.bytes += f.Length;
            ++g_floorPackets;
            g_floorBytes += f.Length;
        }
        if (TestAndClearTickFlag()) benchmark::DoNotOptimize(g_floorPackets);
    }
    benchmark::DoNotOptimize(g_floor);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(FlatOutPass)->ArgName("seed")->DenseRange(1, 8);
BENCHMARK(FloorPass)->ArgName("seed")->DenseRange(1, 8);
BENCHMARK(CountingOnly)->ArgName("seed")->DenseRange(1, 8);

}  // namespace

BENCHMARK_MAIN();
