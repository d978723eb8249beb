#pragma once
// The frame sources and the exports of one program run. What the options name is opened here,
// before the terminal is taken, so that a failure is told on the user's own screen.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/metrics.h"
#include "export/metrics_export.h"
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

    // 0, or the exit status with `error` saying why in one line (without the program's name).
    int PrepareSources(const ProgramOptions& options, std::string& error);

    // What Monitor Traffic counts: the generator unless the command line chose a network.
    FrameSource& ProgramSource() { return *programSource_; }

    // The metrics file's export, when one was asked for (nullptr otherwise): the monitor calls
    // it at every tick of a run.
    MetricsExport* Export() { return export_.get(); }

    // Lines for standard error once the terminal is the user's again (bad lines skipped in the
    // names files, and the like).
    const std::vector<std::string>& MessagesAfterExit() const { return messages_; }

    // The metrics file, if one was asked for: kept up to date during monitor runs, written once
    // more here at the end.
    void FinishMetrics();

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

    SyntheticSource& Synthetic() { return synthetic_; }
    LiveSource& Live() { return live_; }
    ReplaySource& Replay() { return replay_; }

  private:
    int LoadNamesSource(SystemNamesReport (SystemNames::*load)(std::string_view),
                        std::string_view named, std::string_view fallback, std::string& error);

    Console& con_;
    SystemNames& names_;
    Metrics& metrics_;
    SyntheticSource synthetic_;
    // The real sources wait on the engine's thread; the engine's face to the screens on the
    // console.
    EngineWaiter engineWaiter_;
    ConsoleWaiter consoleWaiter_;
    LiveSource live_;
    ReplaySource replay_;
    std::unique_ptr<CountingEngine> engine_;
    std::unique_ptr<EngineSource> engineSource_;
    FrameSource* programSource_;
    std::unique_ptr<MetricsExport> export_;
    std::vector<std::string> messages_;
    bool replayCounted_ = false;  // the engine counts the replay
};
