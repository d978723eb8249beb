#include "shell/sources.h"

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/error_text.h"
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

std::string FileError(std::string_view path, int16_t code) {
    return std::string(path) + ": " + std::string(ErrorText(code));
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
        if (!live_.Open(live, error)) return 1;
        programSource_ = &live_;
    } else if (options.Source == SourceKind::File) {
        ReplaySourceOptions replay;
        replay.Path = options.ReadPath;
        replay.Filter = options.Filter;
        replay.Speed = options.Speed;
        replay.TopSpeed = options.TopSpeed;
        replay.LinkSpeedMbit = options.LinkSpeedMbit;
        // Standard input, a pipe or a FIFO is read as it comes, on the engine's thread.
        if (!replay_.Open(replay, error)) return 1;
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
        if (programSource_ == &live_) {
            export_->SetSource(options.Interface, CaptureDropsOf, this);
        } else if (programSource_ == &replay_) {
            export_->SetSource(std::string(replay_.Label()), nullptr, nullptr);
        }
    }
    return 0;
}

void Sources::StartCounting() {
    if (programSource_ != &live_ && programSource_ != &replay_) return;
    if (engine_ == nullptr) {
        engine_ = std::make_unique<CountingEngine>(*programSource_, engineWaiter_);
        engineSource_ = std::make_unique<EngineSource>(*engine_, consoleWaiter_);
    }
    engine_->Start();
    replayCounted_ = programSource_ == &replay_;
    programSource_ = engineSource_.get();
}

void Sources::StopCounting() {
    if (engine_ == nullptr) return;
    engine_->Stop();
    // Why the replay ended early, and what it left out, once the screen is gone.
    if (replayCounted_) {
        for (std::string& line : replay_.MessagesAfterExit()) messages_.push_back(std::move(line));
    }
}

const SourceNotice* Sources::Notice() const {
    if (programSource_ == &replay_ || replayCounted_) return &replay_.Notice();
    if (programSource_ == &live_ || (engine_ != nullptr && !replayCounted_)) return &live_.Notice();
    return nullptr;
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
