// quorvane_replay_path FILE: Quorvane's own replay path without a terminal, for
// bench/bench_replay.sh. The file is replayed at top speed through the real monitor loop on the
// headless console; the real tick thread draws the screen into its buffer at the wall's ticks.
// Prints: frames N stations N seconds S frames/s R
#include <chrono>
#include <cstdio>
#include <string>

#include "console/timer.h"
#include "harness.h"
#include "menu_state.h"
#include "monitor/monitor_loop.h"
#include "monitor/rate_timer.h"
#include "shell/replay_source.h"
#include "stations/station_table.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvane_replay_path FILE\n");
        return 2;
    }
    harness::Start();
    StartTable();
    EnableTickThread(true);

    ReplaySourceOptions options;
    options.Path = argv[1];
    options.TopSpeed = true;
    std::string error;
    if (!TheReplaySource.Open(options, error)) {
        std::fprintf(stderr, "quorvane_replay_path: %s\n", error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    BeginMonitorRun(TheReplaySource);
    while (!MonitorRun.SourceFinished) MonitorPass();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const int64_t frames = ReadTotalPackets();
    EndMonitorRun();
    TheReplaySource.Close();

    const double seconds = took.count();
    std::printf("frames %lld stations %u seconds %.3f frames/s %.0f\n",
                static_cast<long long>(frames), static_cast<unsigned>(StationCount), seconds,
                seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
    return TheReplaySource.Condition() == "truncated" ? 1 : 0;
}
