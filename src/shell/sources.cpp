/*
 * Sets up one run's frame source, name tables and metrics export, hands the counting to an engine,
 * and gathers the messages and last metrics write at the end. The calls come in order:
 * OpenCapture, PrepareSources, StartCounting, StopCounting, FinishMetrics. programSource_ carries
 * the choice between them: it starts at the generator, moves to the live, kernel or replay source
 * that was opened, and is turned to the engine's own source once counting starts. Setup steps
 * return 0 or an exit status and leave the reason in `error`, while lines that do not stop the
 * program collect in messagesBefore_ or messages_.
 */
#include "shell/sources.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "console/console.h"
#include "console/error_text.h"
#include "console/files.h"
#include "console/timer.h"
#include "export/metrics.h"
#include "export/metrics_endpoint.h"
#include "monitor/monitor_screen.h"
#include "monitor/rate_timer.h"
#include "shell/capture_choice.h"
#include "shell/live_source.h"
#include "shell/program.h"
#include "shell/replay_source.h"
#include "stations/system_names.h"

namespace {

constexpr std::string_view DefaultEthersPath = "/etc/ethers";
// The registries of the ieee-data package: the MA-L blocks first, then the smaller
// assignments, several of them in blocks the MA-L file gives to the IEEE itself.
constexpr std::string_view DefaultVendorPaths[] = {
    "/usr/share/ieee-data/oui.csv",
    "/usr/share/ieee-data/mam.csv",
    "/usr/share/ieee-data/oui36.csv",
    "/usr/share/ieee-data/iab.csv",
};

std::string FileError(std::string_view path, int16_t code) {
    return std::string(path) + ": " + std::string(FileErrorText(code));
}

// A file named on the command line, in the system's words as other tools give them ("No such
// file or directory"): the names screen's texts are for the files a user names there.
std::string SystemFileError(std::string_view path, int16_t code) {
    int err = 0;
    switch (code) {
        case FileNotFound:
        case PathNotFound:
            err = ENOENT;
            break;
        case TooManyOpenFiles:
            err = EMFILE;
            break;
        // One code stands for two causes here, so the path is looked at again to tell a directory
        // from a refused file. The error_code overload does not throw; if the look itself fails it
        // answers false, and the text is that of EACCES.
        case FileAccessDenied: {
            std::error_code ignored;
            err = std::filesystem::is_directory(std::filesystem::path(path), ignored) ? EISDIR
                                                                                      : EACCES;
            break;
        }
        case DiskReadError:
        case DeviceWriteFault:
            err = EIO;
            break;
        case DiskFull:
            err = ENOSPC;
            break;
        case DiskWriteProtected:
            err = EROFS;
            break;
        case DriveNotReady:
            err = ENXIO;
            break;
        // A code with no errno counterpart here keeps the names screen's text rather than a
        // misleading system one.
        default:
            return FileError(path, code);
    }
    return std::string(path) + ": " + std::strerror(err);
}

bool IsMissing(int16_t code) {
    return code == FileNotFound || code == PathNotFound;
}

}  // namespace

// The real sources are handed engineWaiter_ by reference, so it must stay declared before them in
// the class, and the pointer to synthetic_ likewise needs that member first.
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

// The socket is still held here only when PrepareSources did not get as far as handing it to the
// export; after the handover listenFd_ is -1.
Sources::~Sources() {
    CloseListenSocket(listenFd_);
}

// A names file named on the command line must be there; a default one may be missing.
int Sources::LoadEthers(std::string_view named, std::string& error) {
    const std::string_view path = named.empty() ? DefaultEthersPath : named;
    const SystemNamesReport report = names_.LoadEthersFile(path);
    if (report.Result != FileOk) {
        // With no file named and none at the default path, the run goes on without a message. Any
        // other failure of the default file, such as one that may not be read, still stops the
        // start.
        if (named.empty() && IsMissing(report.Result)) return 0;
        error = SystemFileError(path, report.Result);
        return 1;
    }
    for (std::string& line : BadEthersLineMessages(path, report))
        messagesBefore_.push_back(std::move(line));
    return 0;
}

// A named registry replaces the whole default list and must exist; the defaults are tried one by
// one and each may be missing.
int Sources::LoadVendors(std::string_view named, std::string& error) {
    if (!named.empty()) return TakeRegistry(named, true, false, error);
    bool first = true;
    for (const std::string_view path : DefaultVendorPaths) {
        if (TakeRegistry(path, first, true, error) != 0) return 1;
        // Cleared even when the first file was missing: if oui.csv is absent, mam.csv still goes
        // through AddVendorRegistry, not LoadVendorRegistry.
        first = false;
    }
    return 0;
}

int Sources::OpenCapture(const ProgramOptions& options, std::string& error) {
    error.clear();
    // The test of listenFd_ keeps a socket that is already open from being opened again. An
    // address that does not parse gives exit status 2, a socket that cannot be opened gives 1.
    if (!options.MetricsListen.empty() && listenFd_ < 0) {
        ListenAddress address;
        if (!ParseListenAddress(options.MetricsListen, address, error)) {
            error = "--metrics-listen " + error;
            return 2;
        }
        listenFd_ = OpenListenSocket(address, error);
        if (listenFd_ < 0) {
            error = "--metrics-listen " + options.MetricsListen + ": " + error;
            return 1;
        }
        // The leading :: is needed: inside the class the plain name finds the member MetricsUrl(),
        // which takes no argument.
        listenUrl_ = ::MetricsUrl(address);
    }
    if (options.Source != SourceKind::Live) return 0;
    LiveSourceOptions live;
    live.Interface = options.Interface;
    live.Filter = options.Filter;
    live.BufferKiB = options.BufferKiB;
    live.Promiscuous = options.Promiscuous;
    live.LinkSpeedMbit = options.LinkSpeedMbit;
    // The kernel's counter where it can load (its privileges are still held here), else libpcap.
    std::vector<std::string> notices;
    FrameSource* opened = OpenLiveCounting(options, live, kernel_, live_, error, notices);
    // Taken over before the result is tested, so the notices are kept even when no source could be
    // opened.
    for (const std::string& line : notices) messagesBefore_.push_back(line);
    if (opened == nullptr) return 1;
    programSource_ = opened;
    return 0;
}

int Sources::TakeRegistry(std::string_view path, bool first, bool mayBeMissing,
                          std::string& error) {
    const SystemNamesReport report =
        first ? names_.LoadVendorRegistry(path) : names_.AddVendorRegistry(path);
    if (report.Result != FileOk) {
        if (mayBeMissing && IsMissing(report.Result)) return 0;
        error = SystemFileError(path, report.Result);
        return 1;
    }
    // A file that reads well but is no registry is an error for a default path too; mayBeMissing
    // excuses only absence.
    if (report.NotRegistry) {
        error = NotRegistryError(path);
        return 1;
    }
    if (report.SkippedLines > 0)
        messages_.push_back(SkippedLinesMessage(path, report.SkippedLines));
    return 0;
}

int Sources::PrepareSources(const ProgramOptions& options, std::string& error) {
    error.clear();
    if (!options.MetricsPath.empty()) {
        if (const int16_t code = metrics_.CheckMetricsPath(options.MetricsPath); code != FileOk) {
            // When the metrics object has its own words for refusing a link, they take the place
            // of the system's text for the code.
            const std::string link = metrics_.LinkRefusal();
            error = link.empty() ? SystemFileError(options.MetricsPath, code)
                                 : options.MetricsPath + ": " + link;
            return 1;
        }
    }

    if (options.Source == SourceKind::File) {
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

    // The generator uses no names files, so a bad --ethers or vendors path goes unread with it.
    if (options.Source != SourceKind::Synthetic) {
        if (LoadEthers(options.EthersPath, error) != 0) return 1;
        if (!options.NoVendors && LoadVendors(options.VendorsPath, error) != 0) return 1;
    }

    if (!options.MetricsPath.empty() || listenFd_ >= 0) {
        export_ = std::make_unique<MetricsExport>(con_, metrics_, options.MetricsPath);
        // The comparisons work only before StartCounting, which turns programSource_ to the
        // engine's source.
        if (programSource_ == &live_ || programSource_ == &kernel_) {
            export_->SetSource(options.Interface);
        } else if (programSource_ == &replay_) {
            export_->SetSource(std::string(replay_.Label()));
        }
        metrics_.SetStationCap(options.MetricsStations);
        metrics_.SetLinkGauge(options.Source == SourceKind::Live);
        // The endpoint's thread, after the privileges went: it serves "nothing counted yet"
        // until the first record.
        if (listenFd_ >= 0) {
            const int fd = listenFd_;
            // Given up before the call, so that the destructor does not close a descriptor already
            // handed over, whether or not Listen succeeds.
            listenFd_ = -1;
            std::string why;
            if (!export_->Listen(fd, why)) {
                error = "--metrics-listen " + options.MetricsListen + ": " + why;
                return 1;
            }
        }
    }
    ethersPath_ = options.EthersPath;
    vendorsPath_ = options.VendorsPath;
    noVendors_ = options.NoVendors;
    return 0;
}

void Sources::StartCounting() {
    // The writer first: it is the metrics file's from the first record on, whatever the source.
    if (export_ != nullptr) export_->Start();
    // The generator leaves here, and so does a second call, since programSource_ then points at
    // the engine's source.
    if (programSource_ != &live_ && programSource_ != &kernel_ && programSource_ != &replay_)
        return;
    if (engine_ == nullptr) {
        engine_ = std::make_unique<CountingEngine>(*programSource_, engineWaiter_);
        engineSource_ = std::make_unique<EngineSource>(*engine_, consoleWaiter_);
    }
    engine_->Start();
    // Must be noted before the next line overwrites programSource_; StopCounting and Notice have
    // no other way to know that a replay is being counted.
    replayCounted_ = programSource_ == &replay_;
    programSource_ = engineSource_.get();
    if (export_ != nullptr) export_->UseEngine(engineSource_.get(), &names_);
}

void Sources::StopCounting() {
    if (engine_ == nullptr) return;
    // Stopped before the replay is asked for its messages, because that source runs on the
    // engine's thread.
    engine_->Stop();
    // Why the replay ended early, and what it left out, once the screen is gone.
    if (replayCounted_) {
        for (std::string& line : replay_.MessagesAfterExit()) messages_.push_back(std::move(line));
    }
}

// Works before and after StartCounting: programSource_ tells the source at first, then
// replayCounted_ or the existence of engine_ does. The kernel source is asked whether it is open,
// so a capture that fell back to libpcap goes on to live_.
const SourceNotice* Sources::Notice() const {
    if (programSource_ == &replay_ || replayCounted_) return &replay_.Notice();
    if (kernel_.IsOpen()) return &kernel_.Notice();
    if (programSource_ == &live_ || (engine_ != nullptr && !replayCounted_)) return &live_.Notice();
    return nullptr;
}

bool Sources::JoinNewStations(Stations& stations) {
    if (engineSource_ == nullptr) return false;
    return engineSource_->JoinNewStations(stations, &names_);
}

bool Sources::MetricsTick() {
    if (export_ == nullptr) return false;
    export_->Tick();
    return true;
}

std::string Sources::FinishMetrics(Stations& stations) {
    if (export_ == nullptr) return {};
    // The engine's last counts, and the stations it found last, in the last write.
    JoinNewStations(stations);
    int16_t code = FileOk;
    std::string failure;
    // False means the time ran out, and the code is then not looked at; it is read only for a
    // write that did finish.
    if (!export_->Finish(MetricsLastWriteMs, code)) {
        failure = std::string(export_->Path()) + ": the last write did not finish within " +
                  std::to_string(MetricsLastWriteMs / 1000) + " s";
    } else if (code != FileOk) {
        failure = FileError(export_->Path(), code);
    }
    if (failure.empty()) return {};
    failure += " (the metrics file keeps its last good counts)";
    // Kept with the program's name for standard error, returned without it for the caller.
    messages_.push_back("quorvane: " + failure);
    return failure;
}

// Everything is read into a separate table, which replaces the names in use only if no load
// failed. If the ethers file cannot be read but the vendors can, Files holds a line for each, Read
// is false and the old names stay.
Sources::NamesReload Sources::ReloadSystemNames() {
    NamesReload reload{true, {}};
    SystemNames fresh;
    const auto load = [&](SystemNamesReport (SystemNames::*loader)(std::string_view),
                          std::string_view named, std::string_view fallback,
                          std::string_view what) {
        const std::string_view path = named.empty() ? fallback : named;
        const SystemNamesReport report = (fresh.*loader)(path);
        if (report.Result != FileOk) {
            // A default file may be missing; then its kind has no names.
            if (named.empty() && (report.Result == FileNotFound || report.Result == PathNotFound))
                return;
            reload.Files.push_back(FileError(path, report.Result));
            // Only this load ends; the later files are still tried, so the report covers them all.
            reload.Read = false;
            return;
        }
        // Twelve entries and two bad lines give "path: 12 names (2 bad lines skipped)".
        std::string line =
            std::string(path) + ": " + std::to_string(report.Entries) + " " + std::string(what);
        if (report.SkippedLines > 0)
            line += " (" + std::to_string(report.SkippedLines) + " bad lines skipped)";
        reload.Files.push_back(std::move(line));
    };
    load(&SystemNames::LoadEthersFile, ethersPath_, DefaultEthersPath, "names");
    if (!noVendors_ && !vendorsPath_.empty()) {
        load(&SystemNames::LoadVendorRegistry, vendorsPath_, vendorsPath_, "vendors");
    } else if (!noVendors_) {
        // The default registries together, as at the start.
        bool first = true;
        for (const std::string_view path : DefaultVendorPaths) {
            // The empty name marks the path as a default, which is what lets a missing registry
            // pass without a line or a failure.
            load(first ? &SystemNames::LoadVendorRegistry : &SystemNames::AddVendorRegistry, {},
                 path, "vendors");
            first = false;
        }
    }
    if (reload.Read) names_.Swap(fresh);
    return reload;
}
