#pragma once
// One monitor run: counts synthetic traffic into the totals and the grid until Esc.

#include <cstdint>

#include "stations/station_table.h"
#include "traffic/traffic_generator.h"

// The flags of one monitor run. The elapsed clock lives with the rate timer, the chart state
// with the rate chart, and NewStationMark with the grid.
struct MonitorRunState {
    bool ExitRequested;
    bool ChartShown;      // rows 2..21 show the chart rather than the grid
    bool PerSecondChart;  // the chart plots packets per second rather than per minute
    bool BroadcastsChanged;
    bool ErrorsChanged;
    SyntheticFrame CurrentFrame;
    StationAddress PreviousAddress;  // the address last looked up
    uint16_t CurrentStation;         // its record, 0 when it has none
};

extern MonitorRunState MonitorRun;

// True while the error tone sounds; false at program start, kept across runs.
extern bool SpeakerOn;

// Entry, passes until ExitRequested, exit.
void RunMonitor();

// The run in pieces, so that it can be driven one pass at a time.
void BeginMonitorRun();
void MonitorPass();  // one frame from the generator through MonitorPassWithFrame
void MonitorPassWithFrame(const SyntheticFrame& frame);
void EndMonitorRun();

// The steps of one pass after the frame is drawn.
void CountFrame(const SyntheticFrame& frame);
void DoSecondWork();  // when TimerSeconds has moved on from LastTimerSecond
void DoTickWork();    // when TickFlag was set

// Reads one key and carries it out; the loop calls it only when a key is waiting.
void HandleMonitorKey();
// F6 from the chart: the grid, its separators and its key legend again.
void RestoreGridView();
