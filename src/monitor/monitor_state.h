#pragma once
// The state of a monitor run in one place: its flags, its clocks and the chart's state. The
// network totals it shares with the tick handler are in rate_timer.h.

#include <cstdint>

#include "monitor/rate_timer.h"
#include "stations/station_table.h"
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

struct MonitorRunState {
    bool ExitRequested;
    bool ChartShown;  // rows 2..21 show the chart rather than the grid
    bool BroadcastsChanged;
    bool ErrorsChanged;
    bool SpeakerOn;  // the error tone sounds; false at program start, kept across runs
    bool SourceFinished;
    uint16_t NewStation;      // the station the last frame added, until it is shown
    uint64_t PreviousKey;     // FrameKey of the address last looked up; 0 for none
    uint16_t CurrentStation;  // its record, 0 when it has none
    ElapsedClockRecord Elapsed;
    TimeOfDayRecord Clock;
    ChartRecord Chart;
    FrameSource* Source;
    LinkProperties Link;
    char Condition[16];  // what row 1 shows at its right end
    uint8_t ConditionLength;
};

extern MonitorRunState MonitorRun;

// Called at every tick's work, when set: the export of the counters hangs here, above the
// monitor. Ticks keep the wall clock's pace whatever the source; a replay's timer seconds are
// its capture's, which race at top speed and stop at the file's end.
using TickWork = void (*)(MonitorRunState& run);
extern TickWork TickHook;
