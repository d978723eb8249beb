#pragma once
// The state of a monitor run in one place: its flags, its clocks and the chart's state. The
// network totals it shares with the tick handler are in traffic/network_totals.h, the
// handler's own state in rate_timer.h, the counting's flags in traffic/frame_counter.h.

#include <cstdint>

#include "monitor/clocks.h"
#include "traffic/frame_source.h"

constexpr int UtilizationCells = 51;  // position p stands for 2p %

struct ChartRecord {
    bool PerSecond;  // the chart plots packets per second rather than per minute
    // TotalPackets at the last per-minute column; during an update briefly the packets of the
    // minute just ended.
    int64_t MinuteBase;
    int16_t UtilizationPeak;  // highest utilization since the frame was drawn
    uint8_t UtilizationBar[UtilizationCells];
    uint8_t UtilizationScale[UtilizationCells];
    // Decades the scale stands above the classic one (1..10000 a second, 100..1000000 a
    // minute): 0 for the generator; on a real network the top follows the peak.
    int16_t ScaleDecades;
    int64_t PeakMinute;  // the busiest minute plotted, for the per-minute scale
};

// The loop's thread alone reads and writes it.
struct MonitorRunState {
    bool ExitRequested;
    bool ChartShown;  // rows 2..21 show the chart rather than the grid
    bool SpeakerOn;   // the error tone sounds; false at program start, kept across runs
    bool SourceFinished;
    ElapsedClockRecord Elapsed;
    TimeOfDayRecord Clock;
    ChartRecord Chart;
    FrameSource* Source;
    LinkProperties Link;
    char Condition[16];  // what row 1 shows at its right end
    uint8_t ConditionLength;
};

// Told at every tick's work of a run: the export of the counters hangs here, above the monitor.
// Ticks keep the wall clock's pace whatever the source; a replay's timer seconds are its
// capture's, which race at top speed and stop at the file's end. Once a tick, so virtual.
class TickObserver {
  public:
    virtual void OnTick(const MonitorRunState& run) = 0;
    // A run's screen has just been drawn, its row 1 the heading.
    virtual void OnRunBegin() {}

  protected:
    ~TickObserver() = default;
};
