// quorvane_live_path IFACE [--stall-ms N] [--buffer-mib N]: Quorvane's own live capture path
// without a terminal, for bench/bench_live.sh. The real LiveSource and monitor loop run on a
// console with no terminal behind it, the real tick thread paces the screen at 18.2 Hz and the
// console's presenter thread draws it. With --stall-ms, one draw a second sleeps N ms, as a
// terminal that falls behind would; --buffer-mib sets the capture buffer (the program's -B,
// 32 MiB unless given).
//
// Prints "ready" once the capture is open; on SIGINT or SIGTERM one line:
//   frames N drops N stations N presents N stalls N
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
    int stallMs = 0;
    long presents = 0;  // the presenter's: read once it has stopped
    long stalls = 0;
    ScreenPresenter presenter;

    void Present(const ScreenState& screen) override { presenter.Submit(screen); }
    static void Draw(void* context, const ScreenCopy&) {
        auto& self = *static_cast<BenchBackend*>(context);
        ++self.presents;
        if (self.stallMs <= 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - self.lastStall_ < std::chrono::seconds(1)) return;
        self.lastStall_ = now;
        ++self.stalls;
        std::this_thread::sleep_for(std::chrono::milliseconds(self.stallMs));
    }
    KeyCodes ReadKeyCodes(bool) override { return {}; }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void StartTone(int) override {}
    void StopTone() override {}
    DateTime Now() override { return LocalDateTime(); }
    bool Monochrome() override { return false; }
    void LeaveScreen() override { presenter.Stop(); }
    void TeletypeOut(uint8_t) override {}

  private:
    std::chrono::steady_clock::time_point lastStall_ = std::chrono::steady_clock::now();
};

// What the program owns for a monitor run over a live capture, on a console over the backend.
struct Run {
    explicit Run(BenchBackend& backend) : con(backend), ui(con, true), waiter(con), live(waiter) {}
    Console con;
    Ui ui;
    ConsoleWaiter waiter;
    LiveSource live;
    Stations stations;
    SystemNames names;
    GridView grid{ui.screen, ui.ColourScheme, stations};
    Monitor monitor{con, ui, stations, grid, &names};
};

int Usage() {
    std::fprintf(stderr, "usage: quorvane_live_path IFACE [--stall-ms N] [--buffer-mib N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    BenchBackend backend;
    LiveSourceOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stall-ms") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long ms = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || ms < 0 || ms > 60000) return Usage();
            backend.stallMs = static_cast<int>(ms);
        } else if (std::strcmp(argv[i], "--buffer-mib") == 0 && i + 1 < argc) {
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

    monitor.BeginMonitorRun(live);
    while (g_stop == 0) monitor.MonitorPass();
    // The drops as the capture counts them now, not at the last timer second.
    SecondReport report{};
    live.SecondStep(report);
    const int64_t frames = monitor.Totals.ReadTotalPackets();
    monitor.EndMonitorRun();
    backend.presenter.Stop();
    std::printf("frames %lld drops %llu stations %u presents %ld stalls %ld\n",
                static_cast<long long>(frames), static_cast<unsigned long long>(live.TotalDrops()),
                static_cast<unsigned>(run->stations.Count), backend.presents, backend.stalls);
    live.Close();
    run->con.ticks.EnableTickThread(false);
    return 0;
}
