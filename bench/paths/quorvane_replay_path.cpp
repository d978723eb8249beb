// quorvane_replay_path [--engine] FILE: Quorvane's own replay path without a terminal, for
// bench/bench_replay.sh. The file is replayed at top speed by the real CountingEngine on its
// capture thread, and the real monitor loop takes its counts on the headless console; the real
// tick thread draws the screen into its buffer at the wall's ticks. The monitor sees the end
// at a tick, so its time comes in steps of 55 ms; with --engine the counting engine runs
// alone, its end looked for every millisecond: the counting path itself.
// Prints: frames N stations N seconds S frames/s R
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "console/console.h"
#include "harness.h"
#include "monitor/monitor.h"
#include "shell/replay_source.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "traffic/console_waiter.h"
#include "traffic/engine.h"
#include "traffic/engine_source.h"
#include "ui/ui.h"

namespace {

// What the program owns for a monitor run over a replay, wired as the program's Sources wire
// them.
struct Run {
    explicit Run(const Ui& u) : ui(u), replay(engineWaiter), consoleWaiter(u.con) {}
    const Ui& ui;
    EngineWaiter engineWaiter;
    ReplaySource replay;
    CountingEngine engine{replay, engineWaiter};
    ConsoleWaiter consoleWaiter;
    EngineSource source{engine, consoleWaiter};
    Stations stations{RealStations};
    SystemNames names;
    GridView grid{ui.screen, ui.ColourScheme, stations};
    Monitor monitor{ui.con, ui, stations, grid, &names};
};

}  // namespace

// The engine alone, as the program's Sources run it.
int CountWithEngineAlone(const char* path) {
    EngineWaiter waiter;
    ReplaySource replay(waiter);
    ReplaySourceOptions options;
    options.Path = path;
    options.TopSpeed = true;
    std::string error;
    if (!replay.Open(options, error)) {
        std::fprintf(stderr, "quorvane_replay_path: %s\n", error.c_str());
        return 1;
    }
    const auto engine = std::make_unique<CountingEngine>(replay, waiter);
    const auto view = std::make_unique<EngineView>();
    const auto start = std::chrono::steady_clock::now();
    engine->Start();
    while (!engine->PublishedFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    engine->TakeView(*view, false);
    engine->Stop();
    replay.Close();
    const double seconds = took.count();
    const int64_t frames = view->Totals.Packets;
    std::printf("frames %lld stations %u seconds %.3f frames/s %.0f untracked %lld\n",
                static_cast<long long>(frames), static_cast<unsigned>(view->StationCount), seconds,
                seconds > 0 ? static_cast<double>(frames) / seconds : 0.0,
                static_cast<long long>(view->Totals.UntrackedPackets));
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--engine") return CountWithEngineAlone(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvane_replay_path [--engine] FILE\n");
        return 2;
    }
    harness::Start();
    harness::TheConsole().ticks.EnableTickThread(true);
    const auto run = std::make_unique<Run>(harness::TheUi());
    Monitor& monitor = run->monitor;

    ReplaySourceOptions options;
    options.Path = argv[1];
    options.TopSpeed = true;
    std::string error;
    if (!run->replay.Open(options, error)) {
        std::fprintf(stderr, "quorvane_replay_path: %s\n", error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    run->engine.Start();
    monitor.BeginMonitorRun(run->source);
    while (!monitor.Run.SourceFinished) monitor.MonitorPass();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const int64_t frames = monitor.Totals.ReadTotalPackets();
    monitor.EndMonitorRun();
    run->engine.Stop();
    run->replay.Close();

    const double seconds = took.count();
    std::printf("frames %lld stations %u seconds %.3f frames/s %.0f\n",
                static_cast<long long>(frames), static_cast<unsigned>(run->stations.Count), seconds,
                seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
    return run->replay.Condition() == "truncated" ? 1 : 0;
}
