#include "shell/sources.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "console/console.h"
#include "console/error_text.h"
#include "console/files.h"
#include "console/timer.h"
#include "export/metrics.h"
#include "monitor/monitor_screen.h"
#include "monitor/rate_timer.h"
#include "shell/capture_choice.h"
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

std::string FileError(std::string_view path, int16_t code) {
    return std::string(path) + ": " + std::string(ErrorText(code));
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

// The capture's drops as the screens last took them from the engine (the main thread's view).
int64_t CaptureDropsOf(const void* sources) {
    const EngineSource* engine =
        const_cast<Sources*>(static_cast<const Sources*>(sources))->Engine();
    return engine != nullptr ? static_cast<int64_t>(engine->TotalDrops()) : 0;
}

}  // namespace

Sources::Sources(Console& con, SystemNames& names, Metrics& metrics)
    : con_(con),
      names_(names),
      metrics_(metrics),
      synthetic_(con),
      consoleWaiter_(con),
      live_(engineWaiter_),
      kernel_(engineWaiter_),
      replay_(engineWaiter_),
      programSource_(&synthetic_) {}

// A names file named on the command line must be there; a default one may be missing.
int Sources::LoadNamesSource(SystemNamesReport (SystemNames::*load)(std::string_view),
                             std::string_view named, std::string_view fallback,
                             std::string& error) {
    const std::string_view path = named.empty() ? fallback : named;
    const SystemNamesReport report = (names_.*load)(path);
    if (report.Result != FileOk) {
        if (named.empty() && (report.Result == FileNotFound || report.Result == PathNotFound))
            return 0;
        error = FileError(path, report.Result);
        return 1;
    }
    if (report.SkippedLines > 0) {
        messages_.push_back(SkippedLinesMessage(path, report.SkippedLines));
    }
    return 0;
}

int Sources::PrepareSources(const ProgramOptions& options, std::string& error) {
    error.clear();
    if (!options.MetricsPath.empty()) {
        if (const int16_t code = metrics_.CheckMetricsPath(options.MetricsPath); code != FileOk) {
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
        std::vector<std::string> notices;
        FrameSource* opened = OpenLiveCounting(options, live, kernel_, live_, error, notices);
        for (const std::string& line : notices) std::fprintf(stderr, "%s\n", line.c_str());
        if (opened == nullptr) return 1;
        programSource_ = opened;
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
            if (!replay_.OpenMemory(std::move(bytes), replay, error)) return 1;
        } else if (!replay_.Open(replay, error)) {
            return 1;
        }
        programSource_ = &replay_;
    }

    if (options.Source != SourceKind::Synthetic) {
        if (LoadNamesSource(&SystemNames::LoadEthersFile, options.EthersPath, DefaultEthersPath,
                            error) != 0)
            return 1;
        if (!options.NoVendors &&
            LoadNamesSource(&SystemNames::LoadVendorRegistry, options.VendorsPath,
                            DefaultVendorsPath, error) != 0)
            return 1;
    }

    if (!options.MetricsPath.empty()) {
        export_ = std::make_unique<MetricsExport>(con_, metrics_, options.MetricsPath);
        if (programSource_ == &live_ || programSource_ == &kernel_) {
            export_->SetSource(options.Interface, CaptureDropsOf, this);
        } else if (programSource_ == &replay_) {
            export_->SetSource(std::string(replay_.Label()), nullptr, nullptr);
        }
    }
    return 0;
}

void Sources::StartCounting() {
    if (programSource_ != &live_ && programSource_ != &kernel_ && programSource_ != &replay_)
        return;
    if (engine_ == nullptr) {
        engine_ = std::make_unique<CountingEngine>(*programSource_, engineWaiter_);
        engineSource_ = std::make_unique<EngineSource>(*engine_, consoleWaiter_);
    }
    engine_->Start();
    programSource_ = engineSource_.get();
}

void Sources::StopCounting() {
    if (engine_ != nullptr) engine_->Stop();
}

bool Sources::JoinNewStations(Stations& stations) {
    if (engineSource_ == nullptr) return false;
    return engineSource_->JoinNewStations(stations, &names_);
}

void Sources::FinishMetrics() {
    if (export_ == nullptr) return;
    const int16_t code = export_->WriteNow();
    if (code != FileOk)
        messages_.push_back("quorvane: " + FileError(export_->Path(), code) +
                            " (the metrics file keeps its last good counts)");
}
