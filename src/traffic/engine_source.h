#pragma once
// A counting engine as the monitor's frame source, on the main thread: at each tick it hands
// the monitor what the engine counted since it last looked, through the run's FrameCounter, so
// the screens, the rates and the chart work as they do for any source. A run starts from what
// the engine had counted at its start: nothing before the entry is in the run's counts, its
// first second or its peak. Outside the monitor, JoinNewStations (at each tick of any screen)
// brings the engine's new stations into the screens' table, named, with no counts.

#include <cstdint>
#include <string_view>
#include <vector>

#include "stations/station_table.h"
#include "traffic/engine.h"
#include "traffic/frame_counter.h"
#include "traffic/frame_source.h"

class SystemNames;

// "drop N" with N in at most four characters (k, M, G beyond).
std::string_view FormatDrops(uint64_t drops, char (&out)[16]);

class EngineSource final : public FrameSource {
  public:
    // Requests wait through waiter (the console's ticks).
    EngineSource(CountingEngine& engine, SourceWaiter& waiter) : engine_(engine), wait_(waiter) {}
    EngineSource(const EngineSource&) = delete;
    EngineSource& operator=(const EngineSource&) = delete;

    void BeginRun() override;
    void NextFrames(FrameBatch& batch, FrameCounter& counter) override;
    void SecondStep(SecondReport& report) override;
    void ClearCounts() override;
    LinkProperties Link() const override { return engine_.Link(); }
    SourceClock Clock() const override { return engine_.Clock(); }
    std::string_view Label() const override { return engine_.Label(); }
    std::string_view Condition() override;
    uint64_t TotalDrops() const override { return view_.Totals.Drops; }
    bool TableFull() const override {
        return view_.StationLimit != 0 && view_.StationCount >= view_.StationLimit;
    }
    bool Finished() const override;
    bool NamesFromSystem() const override { return true; }

    // The stations the engine found since the last call join the table, named as the monitor
    // names them (from the system's files, else by placeholder); true when any did. A table
    // that is full takes no more.
    bool JoinNewStations(Stations& stations, const SystemNames* names);

    // The view taken last (the monitor's run, or the last join).
    const EngineView& View() const { return view_; }

  private:
    void Refresh() { engine_.TakeView(view_); }
    // Everything counted since the last hand-over, through the counter.
    void HandOver(FrameCounter& counter);

    CountingEngine& engine_;
    SourceWaiter& wait_;
    // Owner: the main thread.
    EngineView view_;
    int nextMark_ = 0;           // the first mark of view_ not yet handed over
    uint32_t pendingTicks_ = 0;  // capture ticks of the last mark, due with the next request
    EngineTotals handed_;        // the totals handed over so far
    ZeroedArray<int64_t> handedPackets_{std::size_t{RealStations} + 1};
    ZeroedArray<int64_t> handedBytes_{std::size_t{RealStations} + 1};
    uint16_t joined_ = 0;    // the engine's stations already joined to the table
    EngineTotals reported_;  // the errors reported at timer seconds
    uint64_t dropsAtClear_ = 0;
    char condition_[16] = {};
};
