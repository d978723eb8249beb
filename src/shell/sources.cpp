#include "shell/sources.h"

#include <cstdint>
#include <string_view>

#include "console/files.h"
#include "console/timer.h"
#include "export/metrics.h"
#include "monitor/monitor_screen.h"
#include "monitor/rate_timer.h"
#include "shell/live_source.h"
#include "shell/program.h"
#include "shell/replay_source.h"
#include "stations/system_names.h"
#include "text/error_text.h"

namespace {

constexpr std::string_view DefaultEthersPath = "/etc/ethers";
constexpr std::string_view DefaultVendorsPath = "/usr/share/ieee-data/oui.csv";
// Standard input is read whole, so that every run can replay it from its start.
constexpr int64_t MaxStandardInputBytes = int64_t{4} << 30;

std::vector<std::string> g_messages;
std::string g_metricsPath;
std::string g_metricsSource = "synthetic";
MetricsSchedule g_schedule;
bool g_metricsFailureShown = false;

std::string FileError(std::string_view path, int16_t code) {
    return std::string(path) + ": " + std::string(ErrorText(code));
}

// A names file named on the command line must be there; a default one may be missing.
int LoadNamesSource(SystemNamesReport (*load)(std::string_view), std::string_view named,
                    std::string_view fallback, std::string& error) {
    const std::string_view path = named.empty() ? fallback : named;
    const SystemNamesReport report = load(path);
    if (report.Result != FileOk) {
        if (named.empty() && (report.Result == FileNotFound || report.Result == PathNotFound))
            return 0;
        error = FileError(path, report.Result);
        return 1;
    }
    if (report.SkippedLines > 0) {
        g_messages.push_back(SkippedLinesMessage(path, report.SkippedLines));
    }
    return 0;
}

int ReadStandardInput(std::vector<uint8_t>& bytes, std::string& error) {
    InputFile in;
    int16_t code = OpenForReading(in, "/dev/stdin");
    if (code != FileOk) {
        error = FileError("standard input", code);
        return 1;
    }
    for (;;) {
        const uint8_t* data = nullptr;
        int count = 0;
        bool atEnd = false;
        code = ReadBlock(in, data, count, atEnd);
        if (code != FileOk) break;
        bytes.insert(bytes.end(), data, data + count);
        if (atEnd) break;
        if (static_cast<int64_t>(bytes.size()) > MaxStandardInputBytes) {
            CloseInput(in);
            error = "standard input: the capture is larger than 4 GiB; give it as a file";
            return 1;
        }
    }
    CloseInput(in);
    if (code != FileOk) {
        error = FileError("standard input", code);
        return 1;
    }
    return 0;
}

MetricsSnapshot Snapshot() {
    const TotalsSnapshot totals = ReadTotals();
    MetricsSnapshot s{};
    s.Source = g_metricsSource;
    s.Network = {totals.packets,
                 totals.bytes,
                 NetworkTotals.Broadcasts,
                 NetworkTotals.CrcErrors,
                 NetworkTotals.AlignErrors,
                 NetworkTotals.Fragments};
    s.CaptureDrops =
        ProgramSource == &TheLiveSource ? static_cast<int64_t>(TheLiveSource.TotalDrops()) : 0;
    s.PacketsPerSecond = ReadRates().PacketsPerSecond;
    return s;
}

// At a tick of a run: rewrite the file when its five seconds are up.
void MetricsAtTick(MonitorRunState&) {
    if (!g_schedule.Due(MonotonicNs() / 1'000'000)) return;
    const int16_t code = WriteMetricsFile(g_metricsPath, Snapshot());
    if (code != FileOk && !g_metricsFailureShown) {
        g_metricsFailureShown = true;
        ShowRunNotice("metrics: " + std::string(ErrorText(code)));
    }
}

}  // namespace

const std::vector<std::string>& MessagesAfterExit() {
    return g_messages;
}

int PrepareSources(const ProgramOptions& options, std::string& error) {
    error.clear();
    if (!options.MetricsPath.empty()) {
        if (const int16_t code = CheckMetricsPath(options.MetricsPath); code != FileOk) {
            error = FileError(options.MetricsPath, code);
            return 1;
        }
    }

    if (options.Source == SourceKind::Live) {
        LiveSourceOptions live;
        live.Interface = options.Interface;
        live.Filter = options.Filter;
        live.BufferKiB = options.BufferKiB;
        live.Promiscuous = options.Promiscuous;
        live.LinkSpeedMbit = options.LinkSpeedMbit;
        if (!TheLiveSource.Open(live, error)) return 1;
        ProgramSource = &TheLiveSource;
        g_metricsSource = options.Interface;
    } else if (options.Source == SourceKind::File) {
        ReplaySourceOptions replay;
        replay.Path = options.ReadPath;
        replay.Filter = options.Filter;
        replay.Speed = options.Speed;
        replay.TopSpeed = options.TopSpeed;
        replay.LinkSpeedMbit = options.LinkSpeedMbit;
        if (options.ReadPath == "-") {
            std::vector<uint8_t> bytes;
            if (ReadStandardInput(bytes, error) != 0) return 1;
            if (!TheReplaySource.OpenMemory(std::move(bytes), replay, error)) return 1;
        } else if (!TheReplaySource.Open(replay, error)) {
            return 1;
        }
        ProgramSource = &TheReplaySource;
        g_metricsSource = std::string(TheReplaySource.Label());
    }

    if (options.Source != SourceKind::Synthetic) {
        if (LoadNamesSource(LoadEthersFile, options.EthersPath, DefaultEthersPath, error) != 0)
            return 1;
        if (!options.NoVendors && LoadNamesSource(LoadVendorRegistry, options.VendorsPath,
                                                  DefaultVendorsPath, error) != 0)
            return 1;
    }

    if (!options.MetricsPath.empty()) {
        g_metricsPath = options.MetricsPath;
        TickHook = MetricsAtTick;
    }
    return 0;
}

void FinishMetrics() {
    if (g_metricsPath.empty()) return;
    const int16_t code = WriteMetricsFile(g_metricsPath, Snapshot());
    if (code != FileOk)
        g_messages.push_back("quorvane: " + FileError(g_metricsPath, code) +
                             " (the metrics file keeps its last good counts)");
}
