#pragma once
// The metrics file kept current during monitor runs: at every tick of a run the file is
// rewritten when its MetricsIntervalMs are up (never per frame), and once more at the end of
// the program. The snapshot comes from the run's network totals and the source's own counts.

#include <cstdint>
#include <string>
#include <string_view>

#include "export/metrics.h"
#include "monitor/monitor.h"

class Console;

class MetricsExport final : public TickObserver {
  public:
    // The capture's drops since it was opened; 0 for a source without any.
    using DropsReader = int64_t (*)(const void* context);

    MetricsExport(Console& con, Metrics& metrics, std::string path);

    // What the snapshots read: the frames' origin for the source label, and its drops.
    void SetSource(std::string label, DropsReader drops, const void* context);
    // The monitor whose totals the snapshots read and whose screen tells of a failure; the
    // export becomes its tick observer.
    void Attach(Monitor& monitor);

    // At a tick of a run: rewrites the file when its interval is up. The first failure is told
    // on the monitor's screen, until a write works again; the failures until then wait their
    // turn in silence.
    void OnTick(const MonitorRunState& run) override;

    // The write at the end of the program; the file layer's code.
    int16_t WriteNow();
    MetricsSnapshot Snapshot() const;
    std::string_view Path() const { return path_; }

  private:
    Console& con_;
    Metrics& metrics_;
    std::string path_;
    std::string source_ = "synthetic";
    DropsReader drops_ = nullptr;
    const void* dropsContext_ = nullptr;
    Monitor* monitor_ = nullptr;
    MetricsSchedule schedule_;
    bool failureShown_ = false;
};
