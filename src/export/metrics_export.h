#pragma once
// The metrics file kept current from the thread that owns the counters and the table (the main
// thread). At every tick, on any screen (a monitor run's ticks; the idle work of the menu, the
// names screen and its prompts; the headless loop), the newest record is gathered and handed
// to the writer's thread (metrics_writer.h), which writes it when its MetricsIntervalMs are up
// (never per frame) and once more at the end of the program. A large table is gathered less
// often (GatherPace), so the last record is at most a tick old with a few thousand stations
// and about half a second with a full table of a real source, as a signal that ends the
// program finds it. For a real source the
// counts are the engine's, since the source was opened; for the generator, the monitor's
// totals with what the ledger kept across their clears.
//
// A failed write shows on a monitor run's row 1 ("metrics: <cause>", in place of the heading)
// from the tick after it, in every run while it holds, and the heading comes back once a
// later write succeeds.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "export/metrics.h"
#include "export/metrics_endpoint.h"
#include "export/metrics_writer.h"
#include "monitor/monitor.h"

class Console;
class EngineSource;
class SystemNames;

// How long the end of the program waits for the last write.
constexpr int MetricsLastWriteMs = 5000;

class MetricsExport final : public TickObserver {
  public:
    // The writes go to target, or to the file at path when none is given; with neither (an
    // empty path), the records are for the endpoint alone and nothing is written.
    MetricsExport(Console& con, Metrics& metrics, std::string path,
                  std::unique_ptr<MetricsTarget> target = nullptr);
    ~MetricsExport();

    // The frames' origin, for the source label.
    void SetSource(std::string label) { source_ = std::move(label); }
    // A real source's engine, whose counts the records hold from now on, and the names a
    // station not yet in the table would get.
    void UseEngine(const EngineSource* engine, const SystemNames* names) {
        engine_ = engine;
        names_ = names;
    }
    // The monitor whose totals the generator's records read and whose row 1 tells of a
    // failure; the export becomes its tick observer.
    void Attach(Monitor& monitor);
    // The writer's thread; until it runs, each write is made on the caller's thread.
    void Start() {
        if (writes_) writer_.Start();
    }
    // Serves the records over HTTP from listenFd (OpenListenSocket's, owned from now on). False,
    // with why in error, when the endpoint's thread cannot be started.
    bool Listen(int listenFd, std::string& error);
    const MetricsEndpoint* Endpoint() const { return endpoint_.get(); }

    // At a tick of a monitor run: a record, a write when due, row 1 as the writes went.
    void OnTick(const MonitorRunState& run) override;
    void OnRunBegin() override { noticeShown_ = false; }
    // At a tick anywhere else (an engine's view taken just before): a record, a write when due.
    void Tick();

    // The last write, of a record gathered now. Waits at most timeoutMs: false when it did not
    // finish, else code is its result.
    bool Finish(int timeoutMs, int16_t& code);

    MetricsWriteStatus WriteStatus() const { return writer_.Status(); }
    std::string_view Path() const { return path_; }
    bool WritesFile() const { return writes_; }
    std::string_view Source() const { return source_; }

  private:
    // A record gathered and handed over: now, or when the pace allows.
    void HandOverRecord(bool now);
    int64_t EnginePacketsPerSecond(int64_t packets);

    Console& con_;
    Metrics& metrics_;
    std::string path_;
    std::string source_ = "synthetic";
    const EngineSource* engine_ = nullptr;
    const SystemNames* names_ = nullptr;
    Monitor* monitor_ = nullptr;
    bool writes_;  // a file or a test's target
    MetricsWriter writer_;
    // After the writer, whose records it reads: it goes first.
    std::unique_ptr<MetricsEndpoint> endpoint_;
    MetricsSchedule schedule_;
    GatherPace pace_;
    // The engine's packet rate, from its totals once a second on the console's clock.
    int64_t rateSampleNs_ = 0;
    int64_t rateSamplePackets_ = 0;
    int64_t packetsPerSecond_ = 0;
    bool rateSampled_ = false;
    // Row 1: the last result the writer told, and whether this run shows it.
    uint32_t seenWrites_ = 0;
    int16_t lastCode_ = FileOk;
    bool noticeShown_ = false;
    int16_t noticeCode_ = FileOk;
};
