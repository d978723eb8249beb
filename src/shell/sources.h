#pragma once
// The frame sources and the exports of one program run. What the options name is opened here,
// before the terminal is taken, so that a failure is told on the user's own screen.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/metrics.h"
#include "export/metrics_export.h"
#include "shell/kernel_source.h"
#include "shell/live_source.h"
#include "shell/options.h"
#include "shell/replay_source.h"
#include "stations/system_names.h"
#include "traffic/console_waiter.h"
#include "traffic/engine.h"
#include "traffic/engine_source.h"
#include "traffic/synthetic_source.h"

class Console;

class Sources {
  public:
    // The generator draws from the console's random source; the real sources wait on its ticks.
    Sources(Console& con, SystemNames& names, Metrics& metrics);
    ~Sources();
    Sources(const Sources&) = delete;
    Sources& operator=(const Sources&) = delete;

    // What needs privileges, opened first so that they can be given up before anything else
    // is: the metrics endpoint's listening socket (a port under 1024), and a live capture. 0,
    // or the exit status with `error` saying why in one line (without the program's name).
    int OpenCapture(const ProgramOptions& options, std::string& error);
    // The rest that the options name: the metrics file checked, the capture file, the names
    // files. Likewise 0, or the exit status with `error`.
    int PrepareSources(const ProgramOptions& options, std::string& error);

    // What Monitor Traffic counts: the generator unless the command line chose a network.
    FrameSource& ProgramSource() { return *programSource_; }

    // The metrics' export, when a file or an endpoint was asked for (nullptr otherwise): the
    // monitor calls it at every tick of a run, MetricsTick at every other tick.
    MetricsExport* Export() { return export_.get(); }
    // At a tick outside a monitor run (after JoinNewStations): the metrics' record, and a write
    // when one is due. False when there is no metrics file.
    bool MetricsTick();

    // Lines for standard error before the terminal is taken, after PrepareSources (the bad
    // lines of the ethers file, where the user can see them and go to mend them).
    const std::vector<std::string>& MessagesBeforeStart() const { return messagesBefore_; }
    // Lines for standard error once the terminal is the user's again (rows skipped in the
    // registries, and the like).
    const std::vector<std::string>& MessagesAfterExit() const { return messages_; }

    // The metrics file, if one was asked for: written once more here at the end, after the
    // engine stopped, with the stations it found last joining the table first. Waits at most
    // MetricsLastWriteMs. Empty, or why it failed (also kept for MessagesAfterExit).
    std::string FinishMetrics(Stations& stations);
    // The ethers and vendor files read again (the headless mode's SIGHUP), for the stations
    // that join from now on; all kept as they were should a file fail that the options named.
    struct NamesReload {
        bool Read;                       // the names read replace those in use
        std::vector<std::string> Files;  // "path: 12 names", or "path: File not found"
    };
    NamesReload ReloadSystemNames();

    // A real source's counting engine starts here, after PrepareSources (and after the
    // program gave up its privileges, before any other thread): from now on its frames are
    // counted whatever screen is shown. A no-op for the generator.
    void StartCounting();
    // The engine stops and counts what is left (at the end); a replay's last words go with the
    // messages after exit.
    void StopCounting();
    // At each tick of a screen that waits for a key: the stations the engine found since join
    // the table. True when any did.
    bool JoinNewStations(Stations& stations);
    // The engine of a real source once counting started; null for the generator.
    EngineSource* Engine() { return engineSource_.get(); }
    // What the real source says beyond row 1, for the monitor; null for the generator.
    const SourceNotice* Notice() const;
    // Where the endpoint serves, http://ADDRESS:PORT/metrics; empty without one.
    const std::string& MetricsUrl() const { return listenUrl_; }

    SyntheticSource& Synthetic() { return synthetic_; }
    LiveSource& Live() { return live_; }
    KernelSource& Kernel() { return kernel_; }
    ReplaySource& Replay() { return replay_; }

  private:
    // The ethers file and the vendor registries the options name, or the system's own.
    int LoadEthers(std::string_view named, std::string& error);
    int LoadVendors(std::string_view named, std::string& error);
    int TakeRegistry(std::string_view path, bool first, bool mayBeMissing, std::string& error);

    Console& con_;
    SystemNames& names_;
    Metrics& metrics_;
    SyntheticSource synthetic_;
    // The real sources wait on the engine's thread; the engine's face to the screens on the
    // console.
    EngineWaiter engineWaiter_;
    ConsoleWaiter consoleWaiter_;
    LiveSource live_;
    KernelSource kernel_;
    ReplaySource replay_;
    std::unique_ptr<CountingEngine> engine_;
    std::unique_ptr<EngineSource> engineSource_;
    FrameSource* programSource_;
    std::unique_ptr<MetricsExport> export_;
    int listenFd_ = -1;  // the endpoint's socket until the export takes it
    std::string listenUrl_;
    std::vector<std::string> messagesBefore_;
    std::vector<std::string> messages_;
    // The names files as the options gave them (empty: the default), for ReloadSystemNames.
    std::string ethersPath_;
    std::string vendorsPath_;
    bool noVendors_ = false;
    bool replayCounted_ = false;  // the engine counts the replay
};
