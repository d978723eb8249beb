// The monitor's flat-out pass: a pacing delay of 0, so one pass is the generator's draw, the
// counting of the frame and its events, the station lookup and the tick and second tests.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "console/console.h"
#include "harness.h"
#include "monitor/monitor.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "traffic/synthetic_source.h"
#include "traffic/traffic_generator.h"
#include "ui/ui.h"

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

// What the shell makes for a monitor run, over the headless console.
struct World {
    explicit World(Console& console)
        : con(console),
          ui(console, true),
          grid(ui.screen, ui.ColourScheme, stations),
          synthetic(console),
          monitor(console, ui, stations, grid, &names) {}

    Console& con;
    Ui ui;
    Stations stations;
    SystemNames names;
    GridView grid;
    SyntheticSource synthetic;
    Monitor monitor;
};
std::unique_ptr<World> g_world;

// The traffic's shape is drawn once at start-up; the seed stands for one such start.
Monitor& StartMonitor(uint64_t seed) {
    g_world.reset();
    harness::Start({.seed = seed});
    Console& con = harness::TheConsole();
    g_world = std::make_unique<World>(con);
    World& w = *g_world;
    const uint32_t draws = con.random.Random(21);
    const uint32_t centre = con.random.Random(draws + 15);
    harness::ScriptRandom({draws, centre});
    w.synthetic.Generator.InitTrafficGenerator();
    w.monitor.BeginMonitorRun(w.synthetic);
    con.random.SeedRandom(seed);
    w.synthetic.Generator.PacingDelayMs = 0;
    // The stations are in the table by now.
    for (int i = 0; i < 200000; ++i) w.monitor.MonitorPass();
    return w.monitor;
}

long AllocationsInPasses(Monitor& monitor, int passes) {
    const long before = g_allocations.load();
    for (int i = 0; i < passes; ++i) monitor.MonitorPass();
    return g_allocations.load() - before;
}

void FlatOutPass(benchmark::State& state) {
    Monitor& monitor = StartMonitor(static_cast<uint64_t>(state.range(0)));
    const long allocations = AllocationsInPasses(monitor, 1000000);
    const int64_t packets = monitor.Totals.ReadTotalPackets();
    for (auto _ : state) monitor.MonitorPass();
    const double frames = static_cast<double>(monitor.Totals.ReadTotalPackets() - packets);
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["yield%"] = 100.0 * frames / static_cast<double>(state.iterations());
    state.counters["stations"] = g_world->stations.Count;
    state.counters["allocs"] = static_cast<double>(allocations);
    monitor.EndMonitorRun();
}

// The same passes with the frames drawn beforehand: what the counting and the lookup cost
// without the generator.
void CountingOnly(benchmark::State& state) {
    Monitor& monitor = StartMonitor(static_cast<uint64_t>(state.range(0)));
    std::vector<SyntheticFrame> frames(1 << 16);
    for (SyntheticFrame& f : frames) f = g_world->synthetic.Generator.NextFrame();
    std::size_t i = 0;
    FrameCounter& counter = monitor.Counter;
    RateTimer& timer = monitor.Timer;
    const MonitorRunState& run = monitor.Run;
    for (auto _ : state) {
        counter.CountFrame(frames[i]);
        if (timer.ReadTimerSeconds() != run.Elapsed.LastTimerSecond) monitor.DoSecondWork();
        if (timer.TestAndClearTickFlag()) monitor.DoTickWork();
        i = (i + 1) & (frames.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
    monitor.EndMonitorRun();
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
    Monitor& monitor = StartMonitor(static_cast<uint64_t>(state.range(0)));
    monitor.EndMonitorRun();
    TrafficGenerator& generator = g_world->synthetic.Generator;
    RateTimer& timer = monitor.Timer;
    for (auto _ : state) {
        const Frame f = generator.NextFrame();
        g_floorBroadcasts += f.Broadcast;
        if (!f.Station.Empty()) {
            FloorRecord& r = g_floor[static_cast<uint8_t>(f.Station.text[5])];
            ++r.packets;
            r.bytes += f.Length;
            ++g_floorPackets;
            g_floorBytes += f.Length;
        }
        if (timer.TestAndClearTickFlag()) benchmark::DoNotOptimize(g_floorPackets);
    }
    benchmark::DoNotOptimize(g_floor);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(FlatOutPass)->ArgName("seed")->DenseRange(1, 8);
BENCHMARK(FloorPass)->ArgName("seed")->DenseRange(1, 8);
BENCHMARK(CountingOnly)->ArgName("seed")->DenseRange(1, 8);

}  // namespace

BENCHMARK_MAIN();
