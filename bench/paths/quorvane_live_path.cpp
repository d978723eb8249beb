// quorvane_live_path IFACE [--buffer-mib N]: Quorvane's own live capture path
// without a terminal, for bench/bench_live.sh. The real LiveSource is counted by the real
// CountingEngine on its capture thread, and the monitor loop takes the engine's counts at each
// tick on a console with no terminal behind it: the real tick thread paces the screen at 18.2 Hz
// and the console's presenter thread draws it. --buffer-mib sets the capture buffer (the
// program's -B, 32 MiB unless given). The stall tests stop its capture thread from outside
// (bench/stall_thread), as they stop the minimal loop's.
//
// Prints "ready" once the capture is open; on SIGINT or SIGTERM one line:
//   frames N drops N stations N presents N
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "console/backend.h"
#include "console/console.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "monitor/monitor.h"
#include "shell/live_source.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "traffic/console_waiter.h"
#include "traffic/engine.h"
#include "traffic/engine_source.h"
#include "ui/ui.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

// The screen goes nowhere, drawn by the console's presenter thread as the terminal's is; the
// clock and the waits are the system's.
class BenchBackend final : public ConsoleBackend {
  public:
    long presents = 0;  // the presenter's: read once it has stopped
    ScreenPresenter presenter;

    void Present(const ScreenState& screen) override { presenter.Submit(screen); }
    static void Draw(void* context, const ScreenCopy&) {
        ++static_cast<BenchBackend*>(context)->presents;
    }
    KeyCodes ReadKeyCodes(bool) override { return {}; }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void StartTone(int) override {}
    void StopTone() override {}
    DateTime Now() override { return LocalDateTime(); }
    bool Monochrome() override { return false; }
    void LeaveScreen() override { presenter.Stop(); }
    void TeletypeOut(uint8_t) override {}
};

// What the program owns for a monitor run over a live capture, on a console over the backend,
// wired as the program's Sources wire them.
struct Run {
    explicit Run(BenchBackend& backend)
        : con(backend), ui(con, true), live(engineWaiter), consoleWaiter(con) {}
    Console con;
    Ui ui;
    EngineWaiter engineWaiter;
    LiveSource live;
    CountingEngine engine{live, engineWaiter};
    ConsoleWaiter consoleWaiter;
    EngineSource source{engine, consoleWaiter};
    Stations stations{RealStations};
    SystemNames names;
    GridView grid{ui.screen, ui.ColourScheme, stations};
    Monitor monitor{con, ui, stations, grid, &names};
};

int Usage() {
    std::fprintf(stderr, "usage: quorvane_live_path IFACE [--buffer-mib N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    BenchBackend backend;
    LiveSourceOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--buffer-mib") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long mib = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || mib < 1 || mib > 1024) return Usage();
            options.BufferKiB = static_cast<uint32_t>(mib * 1024);
        } else if (argv[i][0] != '-' && options.Interface.empty()) {
            options.Interface = argv[i];
        } else {
            return Usage();
        }
    }
    if (options.Interface.empty()) return Usage();

    const auto run = std::make_unique<Run>(backend);
    Monitor& monitor = run->monitor;
    LiveSource& live = run->live;
    backend.presenter.Start(&BenchBackend::Draw, &backend);
    run->con.ticks.EnableTickThread(true);

    std::string error;
    if (!live.Open(options, error)) {
        std::fprintf(stderr, "quorvane_live_path: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("ready\n");
    std::fflush(stdout);

    // Counting starts as the program's does, when the source is open; the run begins after.
    run->engine.Start();
    monitor.BeginMonitorRun(run->source);
    while (g_stop == 0) monitor.MonitorPass();
    monitor.EndMonitorRun();
    // The engine's last publish follows its last request and the capture's drops as of now.
    run->engine.Stop();
    const auto view = std::make_unique<EngineView>();
    run->engine.TakeView(*view, false);
    backend.presenter.Stop();
    std::printf("frames %lld drops %llu stations %u presents %ld\n",
                static_cast<long long>(view->Totals.Packets),
                static_cast<unsigned long long>(view->Totals.Drops),
                static_cast<unsigned>(view->StationCount), backend.presents);
    live.Close();
    run->con.ticks.EnableTickThread(false);
    return 0;
}
